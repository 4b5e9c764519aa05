// Value: one script value in 8 bytes (tag in the top 16 bits, payload in the low 48).
//
// Layout of the 64-bit word:
//   bits 63..48  tag (Tag below; tags >= Tag::Native are native references)
//   bits 47..0   payload: the Int (low 32 bits, two's complement), the Float (its
//                32-bit pattern), an Object* (user-space addresses fit in 48 bits on
//                x86-64 and AArch64 Linux) or a native object's address.
// Null, undefined, false and true are tags 0..3, so truth is one compare (tag > False).
// A native reference carries its class in the tag (Native + class id): passing an engine
// object to a script allocates nothing and the script never owns it.
// This header is public because the host and Bind.h traffic in values directly.
#pragma once

#include <cstdint>
#include <cstring>

namespace xtal {

struct Object;

enum class Tag : std::uint16_t {
    Null = 0,
    Undefined = 1,
    False = 2,
    True = 3,
    Int = 4,
    Float = 5,
    Object = 6,   // payload is an Object* (see Object.h for its kind and class)
    Native = 7,   // 7 + class id: non-owning native reference
};

class Value {
public:
    constexpr Value() : bits_(0) {}   // null

    static constexpr Value null() { return Value(0); }
    static constexpr Value undefined() { return fromTag(Tag::Undefined, 0); }
    static constexpr Value boolean(bool b) { return fromTag(b ? Tag::True : Tag::False, 0); }
    static constexpr Value integer(std::int32_t i) { return fromTag(Tag::Int, static_cast<std::uint32_t>(i)); }
    static Value real(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return fromTag(Tag::Float, u);
    }
    static Value object(Object* o) { return fromTag(Tag::Object, reinterpret_cast<std::uintptr_t>(o)); }
    // A non-owning reference to a native object of native class `classId` (see Bind.h).
    static Value nativeRef(void* p, std::uint16_t classId) {
        return fromTag(static_cast<Tag>(static_cast<std::uint16_t>(Tag::Native) + classId), reinterpret_cast<std::uintptr_t>(p));
    }

    constexpr std::uint16_t rawTag() const { return static_cast<std::uint16_t>(bits_ >> 48); }
    // The tag, with every native reference folded into Tag::Native.
    constexpr Tag tag() const { return rawTag() >= static_cast<std::uint16_t>(Tag::Native) ? Tag::Native : static_cast<Tag>(rawTag()); }

    constexpr bool isNull() const { return bits_ == 0; }
    constexpr bool isUndefined() const { return rawTag() == static_cast<std::uint16_t>(Tag::Undefined); }
    constexpr bool isBool() const { return rawTag() == 2 || rawTag() == 3; }
    constexpr bool isInt() const { return rawTag() == static_cast<std::uint16_t>(Tag::Int); }
    constexpr bool isFloat() const { return rawTag() == static_cast<std::uint16_t>(Tag::Float); }
    constexpr bool isNumber() const { return isInt() || isFloat(); }
    constexpr bool isObject() const { return rawTag() == static_cast<std::uint16_t>(Tag::Object); }
    constexpr bool isNative() const { return rawTag() >= static_cast<std::uint16_t>(Tag::Native); }
    // null, undefined and false are false; everything else (0, "", []) is true.
    constexpr bool truthy() const { return rawTag() > static_cast<std::uint16_t>(Tag::False); }

    constexpr bool asBool() const { return rawTag() == static_cast<std::uint16_t>(Tag::True); }
    constexpr std::int32_t asInt() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_)); }
    float asFloat() const {
        std::uint32_t u = static_cast<std::uint32_t>(bits_);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Int or Float as a float (Int converts exactly as C does).
    float toFloat() const { return isInt() ? static_cast<float>(asInt()) : asFloat(); }
    Object* asObject() const { return reinterpret_cast<Object*>(static_cast<std::uintptr_t>(bits_ & kPayload)); }
    void* asNativePtr() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits_ & kPayload)); }
    std::uint16_t nativeClassId() const { return static_cast<std::uint16_t>(rawTag() - static_cast<std::uint16_t>(Tag::Native)); }

    constexpr std::uint64_t bits() const { return bits_; }
    static constexpr Value fromBits(std::uint64_t b) { return Value(b); }

    // `===`: same type and value for immediates (Float by value: 0.0 === -0.0), same object otherwise.
    bool identical(Value o) const {
        if (isFloat() && o.isFloat()) return asFloat() == o.asFloat();
        return bits_ == o.bits_;
    }

private:
    static constexpr std::uint64_t kPayload = (std::uint64_t(1) << 48) - 1;
    constexpr explicit Value(std::uint64_t b) : bits_(b) {}
    static constexpr Value fromTag(Tag t, std::uint64_t payload) {
        return Value((std::uint64_t(static_cast<std::uint16_t>(t)) << 48) | (payload & kPayload));
    }
    std::uint64_t bits_;
};

static_assert(sizeof(Value) == 8);

} // namespace xtal
