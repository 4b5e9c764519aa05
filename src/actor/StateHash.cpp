/*
 * Builds FNV-1a hashes from a byte stream that is written field by field. Fnv1a folds the bytes
 * in, and its helpers turn each integer, bool and double into eight little-endian bytes and each
 * string into its length and then its bytes. hashActor, hashRandom and hashInput each append one
 * part. simulationStateHash runs all of them on one hasher after the actor count. The single-part
 * functions each start a fresh hasher.
 */
#include "actor/StateHash.h"

#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "input/Input.h"
#include "util/Random.h"

#include <bit>
#include <sstream>
#include <string_view>

namespace {

class Fnv1a {
public:
    // Each byte is xored into the low bits and then multiplied by the prime, wrapping modulo 2^64
    // as unsigned arithmetic does.
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    void u64(std::uint64_t value) {
        unsigned char le[8];
        // Bytes are taken by shifting, not from memory, so the order is little-endian on any host.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(value >> (8 * i));
        bytes(le, 8);
    }
    // Goes through uint32 first, so -1 enters zero-extended as 0x00000000FFFFFFFF rather than
    // sign-extended.
    void i32(std::int32_t value) { u64(static_cast<std::uint32_t>(value)); }
    // Exact bits: 0.0 and -0.0 hash differently, and so do two results that differ only in their
    // last bit.
    void real(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void flag(bool value) { u64(value ? 1 : 0); }
    void text(std::string_view value) {
        // Length first, so "ab" then "c" and "a" then "bc" give different streams.
        u64(value.size());
        bytes(value.data(), value.size());
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

void hashActor(Fnv1a& h, const CActor& a) {
    h.text(a.definition->name);
    h.text(a.motionName());
    h.u64(a.step);
    h.i32(a.wait);
    for (double v : {a.x, a.y, a.pendingDx, a.pendingDy}) h.real(v);
    h.i32(a.priority);
    h.flag(a.turned);
    h.flag(a.quitRequested);
    h.i32(a.sleepFrames);
    // The picture as the source and the filter that made the copy drawn: a copy's own handle is
    // a graphic made afresh each time and says nothing more.
    for (std::int32_t v : {a.sourceTexture.id, a.offsetX, a.offsetY, a.halfWidth, a.height, a.renderLimitWidth,
                           a.renderLimitHeight})
        h.i32(v);
    for (double v : {a.vx, a.vy, a.ax, a.ay}) h.real(v);
    h.flag(a.limitXEnabled);
    h.real(a.limitX);
    h.flag(a.limitYEnabled);
    h.real(a.limitY);
    for (double v : {a.accVx, a.accVy, a.direction, a.speed, a.scaleX, a.scaleY, a.scaleVx, a.scaleVy, a.rotation,
                     a.rotationV})
        h.real(v);
    for (const HitArea& area : a.hitAreas) {
        h.flag(area.active);
        for (std::int32_t v : {area.left, area.top, area.right, area.bottom, area.target}) h.i32(v);
    }
    for (std::int32_t v : {a.blendMode, a.blendParam, a.blendParamV}) h.i32(v);
    for (const std::optional<HsbFilter>& f : {a.filter, a.shownFilter}) {
        h.flag(f.has_value());
        if (f)
            for (std::int32_t v : {f->hueMode, f->hue, f->saturation, f->brightness}) h.i32(v);
    }
    h.text(a.motionName(a.pendingMotion));
    h.u64(a.pendingStep);
    for (bool v : a.hitMapFlags) h.flag(v);
    h.u64(a.serial);
}

void hashRandom(Fnv1a& h) {
    // The standard fixes the generator's text form: its 624 words and position in decimal.
    std::ostringstream random;
    random << CRandom::instance().generator();
    h.text(random.str());
}

void hashInput(Fnv1a& h) {
    const CInput& input = CInput::instance();
    for (const auto* histories : {&input.histories(), &input.mirroredHistories()})
        for (const InputHistory& history : *histories)
            for (int i = 0; i < InputHistory::kFrames; ++i) h.u64(history[i]);
}

} // namespace

std::uint64_t simulationStateHash() {
    Fnv1a h;
    const CActorManager& actors = CActorManager::instance();
    // The count enters ahead of the actors, one eight-byte number.
    h.u64(static_cast<std::uint64_t>(actors.count));
    for (const CActor& actor : actors.actors) hashActor(h, actor);
    hashRandom(h);
    hashInput(h);
    return h.value();
}

// Starts its own hasher, so the result is not a slice of simulationStateHash; compare it only with
// the same call on another machine.
std::uint64_t actorStateHash(const CActor& actor) {
    Fnv1a h;
    hashActor(h, actor);
    return h.value();
}

std::uint64_t randomStateHash() {
    Fnv1a h;
    hashRandom(h);
    return h.value();
}

std::uint64_t inputStateHash() {
    Fnv1a h;
    hashInput(h);
    return h.value();
}
