// guarded: stops C++ exceptions at the script boundary. A native operation that fails with an
// exception raises a script exception in the calling script instead, which the engine reports
// like any run-time error; the game keeps running.
#pragma once

#include "xtal/Xtal.h"

#include <exception>
#include <type_traits>
#include <utility>

// Raises a RuntimeError carrying `text` in the calling script.
void raiseNativeError(const char* text);

// The method wrapped for ClassBinder::method: same parameters, same result.
template <class T, class R, class... A>
auto guarded(R (T::*method)(A...)) {
    return [method](T& self, A... args) -> R {
        try {
            return (self.*method)(std::forward<A>(args)...);
        } catch (const std::exception& error) {
            // The exception object dies here, before the script sees the error, so nothing
            // of it crosses into the language.
            raiseNativeError(error.what());
        }
        if constexpr (!std::is_void_v<R>) return R{};
    };
}
