// Library: the builtin classes and functions scripts see (printing, numbers, strings,
// arrays, maps, sets, ranges, iterators, math, exceptions, eval/compile, lib::test).
//
// NEEDS(xtal-vm): call xtal::lib::installLibrary(*this) at the end of Vm::Vm, after the
// core classes, `builtin`, `global` and `lib` exist (and after bindCore(), so that where
// both define a method the library's version is the one scripts get). Nothing else is
// needed from the VM: everything is attached through defineMember()/makeFunction() and
// the Vm interface (call, send, raise, makeValues, gc.make).
#pragma once

namespace xtal {
class Vm;
namespace lib {

// Defines every builtin method and function in `vm`'s core classes and `builtin`.
void installLibrary(Vm& vm);

} // namespace lib
} // namespace xtal
