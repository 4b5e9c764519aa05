// simulationStateHash: one 64-bit number for the state two linked machines must share.
//
// Two machines that run the same game on the same input must produce the same hash after every
// frame; the first frame whose hashes differ is where they desynchronised. The hash covers, in
// this order: every live actor in list order (its definition and motion by name, step and wait,
// position and pending displacement, priority, facing, quit and sleep, texture handle and image
// geometry, render limit, velocities, accelerations and limits, vector move, scale, rotation,
// hit areas, blend, filter, pending transition by name, map-contact flags, creation number), the
// random generator's state and both players' input histories (as read and mirrored). Script
// values (vars, handlers) are not covered. Numbers enter as their exact bits, little-endian;
// names as their length and bytes; nothing depends on addresses or on hash-map order.
// The function is FNV-1a (64 bits) over that byte sequence.
#pragma once

#include <cstdint>

std::uint64_t simulationStateHash();

class CActor;
// The same hash of one actor alone, of the random generator alone and of the input histories
// alone, for telling which part of two states differs.
std::uint64_t actorStateHash(const CActor& actor);
std::uint64_t randomStateHash();
std::uint64_t inputStateHash();
