// Library: the builtin classes and functions scripts see (printing, numbers, strings,
// arrays, maps, sets, ranges, iterators, math, exceptions, eval/compile, lib::test).
//
// NEEDS(xtal-vm): call xtal::lib::installLibrary(vm()) in xtal::initialize(), right after
// the Vm is constructed and vm() returns it (the library uses vm() and the public
// defineMember()/makeFunction()), with the core classes, `builtin`, `global` and `lib`
// made and bindCore() done. Where both define a method, the library's (later) definition
// is the one scripts get; the library leaves Fiber, Class and `class` members the VM
// already defined in place. It compiles and runs the script part of lib::test, so the
// compiler must work by then.
#pragma once

namespace xtal {
class Vm;
namespace lib {

// Defines every builtin method and function in `vm`'s core classes and `builtin`.
void installLibrary(Vm& vm);

} // namespace lib
} // namespace xtal
