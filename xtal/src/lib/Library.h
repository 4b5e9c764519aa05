// Library: the builtin classes and functions scripts see (printing, numbers, strings,
// arrays, maps, sets, ranges, iterators, math, exceptions, eval/compile, lib::test).
// The VM installs it once per environment, after its core classes and namespaces exist;
// where both define a method, the library's (later) definition is the one scripts get,
// except for Fiber and Class members the VM already defines.
#pragma once

namespace xtal {
class Vm;
namespace lib {

// Defines every builtin method and function in `vm`'s core classes and `builtin`.
void installLibrary(Vm& vm);

} // namespace lib
} // namespace xtal
