#include "rollback/Rollback.h"

#include "input/Input.h"
#include "util/Replay.h"

#include <cstdio>

void Rollback::beforeFrame(CP2P& peer, const CP2P::WaitPump& pump) {
    peer.prepareFrame(pump);
    if (peer.rollback() == 0) return;
    const std::int64_t present = peer.presentFrame();
    if (const auto from = peer.mispredicted()) {
        // The window keeps every frame that can be mispredicted within the kept states: the
        // first one is after the peer's newest word, at most rollback() frames back.
        if (present - *from >= kKept || !before(*from).restore()) {
            std::fprintf(stderr, "kestav: rollback: the state before frame %lld is not kept\n",
                         static_cast<long long>(*from));
            std::fflush(stderr);
        } else {
            replay::Scope quiet;
            for (std::int64_t frame = *from; frame < present; ++frame) {
                if (frame > *from) before(frame).save();
                const auto words = peer.rerunWords(frame);
                CInput::instance().replay({static_cast<std::uint32_t>(words[0]), static_cast<std::uint32_t>(words[1])});
                replay::soundFrame(frame);
                simulate_();
                peer.rerunFrame(frame);
            }
        }
        peer.rerunDone();
    }
    before(present).save();
}

void Rollback::frameStarts(const CP2P& peer) {
    replay::soundFrame(peer.rollback() > 0 ? peer.exchangedFrame() : 0);
}
