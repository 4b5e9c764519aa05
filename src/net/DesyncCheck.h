// DesyncCheck: compares this side's state hash of each synchronised frame with the peer's. Both
// sides number frames from the start of key synchronisation, so the same number means the same
// simulated frame; the first frame whose hashes differ is kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace net {

class DesyncCheck {
public:
    // Hashes kept on each side while their partner has not arrived. The two sides run at most a
    // few frames apart, so only a peer that sends no hashes (an older engine) or hashes of far
    // frames reaches it; the oldest are dropped then.
    static constexpr std::size_t kWindow = 512;

    void reset();
    // Each returns true when this call found the first differing frame.
    bool local(std::int64_t frame, std::uint64_t hash);
    bool remote(std::int64_t frame, std::uint64_t hash);

    std::optional<std::int64_t> firstDesync() const { return first_; }

private:
    bool add(std::map<std::int64_t, std::uint64_t>& mine, std::map<std::int64_t, std::uint64_t>& theirs,
             std::int64_t frame, std::uint64_t hash);

    std::map<std::int64_t, std::uint64_t> local_, remote_;
    std::optional<std::int64_t> first_;
};

} // namespace net
