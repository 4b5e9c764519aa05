// platform/Handle.h: the typed handles the platform hands out (one type per resource), their one
// "none" value, and the small value types its queries return.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// The one "none" value; converts to every handle type.
struct NoHandle {
    explicit constexpr NoHandle() = default;
};
inline constexpr NoHandle noHandle{};

// A resource's number in its platform table. Each resource has its own handle type, so a sound
// does not compile where a graphic is expected. `id` is the number that scripts, state hashes and
// logs see; none is -1 and every table numbers its resources from 1. A handle that is not none may
// name a resource that was unloaded since: every call ignores such a handle.
template <class Resource>
struct Handle {
    std::int32_t id = -1;

    constexpr Handle() = default;
    constexpr Handle(NoHandle) {}
    constexpr explicit Handle(std::int32_t number) : id(number) {}

    constexpr explicit operator bool() const { return id > 0; } // can name a resource: not none
    friend constexpr bool operator==(Handle, Handle) = default;
    friend constexpr auto operator<=>(Handle, Handle) = default;
};

using GraphHandle = Handle<struct GraphResource>;
using SoundHandle = Handle<struct SoundResource>;
using FileHandle = Handle<struct FileResource>;

// A width and height in pixels.
struct Size {
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(Size, Size) = default;
};

} // namespace platform
