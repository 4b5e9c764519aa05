// Publishing helpers for the binding files: each subsystem's binding file defines one
// publish<Subsystem>Classes() that calls these for its classes and getters.
#pragma once

#include "script/ObjectPool.h"

#include "xtal/Bind.h"

namespace script {

// Declares native class T under `name` with its bind routine and defines it as a global.
template <class T> void publishClass(const char* name, void (*bind)(xtal::ClassBinder<T>&)) {
    xtal::declareClass<T>(name, bind);
    xtal::defineGlobal(name, xtal::classOf<T>());
}

// A class that scripts can hold and pass around but call nothing on.
template <class T> void publishClassWithoutMethods(const char* name) {
    publishClass<T>(name, [](xtal::ClassBinder<T>&) {});
}

// A global returning the same non-owning reference to a process-wide manager (T::instance(),
// created on first use) on every call.
template <class T> void publishGetter(const char* name) {
    xtal::defineGlobal(name, xtal::function(name, [] { return &T::instance(); }));
}

// A class whose objects live in `pool` and may be gone while a script still holds them: its
// references carry slot and generation (see ObjectPool). `pool` must outlive every script call.
template <class T> void publishPooledClass(const char* name, void (*bind)(xtal::ClassBinder<T>&), ObjectPool<T>& pool) {
    xtal::declareClass<T>(name, bind,
                          {[&pool](const void* object) { return pool.keyOf(*static_cast<const T*>(object)); },
                           [&pool](std::uint64_t key) -> void* { return pool.find(key); }});
    xtal::defineGlobal(name, xtal::classOf<T>());
}

} // namespace script
