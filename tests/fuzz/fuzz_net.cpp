// libFuzzer target for what a peer can send: bytes in pieces of any size are cut into lines,
// parsed and applied to the lockstep ring and to rollback mode's input words the way the read side
// and the input update do. Checks that lines stay under the cap, that parsed messages write back
// to an equal message, that the ring keeps its shape and that rollback's words stay in order and
// within the window. Also built into the net tests, which replay the committed corpus.
#include "net/KeyRing.h"
#include "net/RollbackInputs.h"
#include "net/Wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void apply(const std::string& line, net::KeyRing& ring, net::RollbackInputs& rollback) {
    check(line.size() <= net::kMaxLineLength && line.find('\n') == std::string::npos);
    const net::Message message = net::parseLine(line);
    if (const auto* text = std::get_if<net::TextMessage>(&message)) {
        check(line.size() < 2 || text->text == line.substr(2));
        check(net::textLine(text->text) == "s," + text->text + "\n");
    } else if (const auto* keys = std::get_if<net::KeysMessage>(&message)) {
        const std::string written = net::keysLine(keys->keys, keys->slot);
        const auto again = std::get<net::KeysMessage>(net::parseLine(written.substr(0, written.size() - 1)));
        check(again.keys == keys->keys && again.slot == keys->slot);
        check(ring.receive(keys->slot, keys->keys) == (keys->slot >= 0 && keys->slot < net::KeyRing::kSlots));
    } else if (const auto* hash = std::get_if<net::HashMessage>(&message)) {
        const std::string written = net::hashLine(hash->frame, hash->hash);
        const auto again = std::get<net::HashMessage>(net::parseLine(written.substr(0, written.size() - 1)));
        check(again.frame == hash->frame && again.hash == hash->hash && hash->frame >= 1);
    } else if (const auto* input = std::get_if<net::InputMessage>(&message)) {
        const std::string written = net::inputLine(input->frame, input->keys);
        const auto again = std::get<net::InputMessage>(net::parseLine(written.substr(0, written.size() - 1)));
        check(again.frame == input->frame && again.keys == input->keys && input->frame >= 1);
        const std::int64_t known = rollback.peerKnown();
        const bool taken = rollback.receive(input->frame, input->keys);
        check(taken == (input->frame == known + 1 && input->frame <= rollback.ran() + 1 + 2 * net::RollbackInputs::kDelay +
                                                                     net::kMaxRollback));
        check(rollback.peerKnown() == (taken ? known + 1 : known));
    } else if (const auto* start = std::get_if<net::StartSyncMessage>(&message)) {
        check(start->rollback >= 0 && start->rollback <= net::kMaxRollback);
        const std::string request = net::startSyncLine(start->rollback);
        check(std::get<net::StartSyncMessage>(net::parseLine(request.substr(0, request.size() - 1))).rollback ==
              start->rollback);
        ring.reset();
        check(ring.pos() == 0 && ring.sendSlot() == net::KeyRing::kDelay);
        if (start->rollback > 0) rollback.reset(start->rollback);
    } else if (const auto* ok = std::get_if<net::OkSyncMessage>(&message)) {
        check(ok->rollback >= 0 && ok->rollback <= net::kMaxRollback);
        const std::string answer = net::okSyncLine(ok->rollback);
        check(std::get<net::OkSyncMessage>(net::parseLine(answer.substr(0, answer.size() - 1))).rollback == ok->rollback);
        ring.reset();
        check(ring.pos() == 0 && ring.sendSlot() == net::KeyRing::kDelay);
        if (ok->rollback > 0) rollback.reset(ok->rollback);
    }
    // And a frame of a rollback game, when the window lets it run; a misprediction is run again.
    if (rollback.mispredicted()) {
        check(*rollback.mispredicted() <= rollback.ran() && *rollback.mispredicted() > rollback.ran() - net::kMaxRollback - 1);
        for (std::int64_t f = *rollback.mispredicted(); f <= rollback.ran(); ++f) rollback.ranFrame(f, rollback.wordsFor(f).remote);
        rollback.rerunDone();
    }
    if (rollback.mayRun()) {
        const std::int64_t frame = rollback.present();
        rollback.storeLocal(static_cast<std::int32_t>(line.size()));
        rollback.ranFrame(frame, rollback.wordsFor(frame).remote);
    }
    std::int64_t last = 0;
    rollback.takeConfirmed([&](std::int64_t frame, std::uint64_t) {
        check(frame > last && frame <= rollback.peerKnown() && frame <= rollback.ran());
        last = frame;
    });
    // Every line is also a frame of the game: this side's keys go out and the frame takes its pair.
    const int pos = ring.pos();
    ring.storeLocal(ring.sendSlot(), static_cast<std::int32_t>(line.size()));
    if (const auto pair = ring.take()) {
        check(pair->remote != net::KeyRing::kEmpty && ring.pos() == (pos + 1) % net::KeyRing::kSlots);
        check(ring.slot(pos).remote == net::KeyRing::kEmpty);
    } else {
        check(ring.pos() == pos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses how the stream is cut into reads, as a socket may cut it.
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    net::LineBuffer buffer;
    net::KeyRing ring;
    net::RollbackInputs rollback;
    rollback.reset(8);
    std::vector<std::string> lines;
    for (std::size_t at = 1; at < size; at += piece) {
        lines.clear();
        const bool fits = buffer.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at), lines);
        for (const std::string& line : lines) apply(line, ring, rollback);
        check(buffer.pending() <= net::kMaxLineLength);
        if (!fits) break; // the connection is dropped
    }
    return 0;
}
