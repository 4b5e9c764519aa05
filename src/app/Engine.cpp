#include "app/Engine.h"

#include "actor/ActorLibrary.h"
#include "actor/HitAreaOverlay.h"
#include "actor/StateHash.h"
#include "app/MakerTools.h"
#include "app/MapActorLink.h"
#include "app/ScriptClasses.h"
#include "app/Startup.h"
#include "input/Input.h"
#include "map/Camera.h"
#include "net/P2P.h"
#include "platform/Graphics.h"
#include "platform/Input.h"
#include "platform/System.h"
#include "rollback/Rollback.h"
#include "rollback/SyncTest.h"
#include "scene/SceneManager.h"
#include "script/XtalHost.h"
#include "util/FrameProfile.h"
#include "util/Replay.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>

void startEngine(const std::optional<std::filesystem::path>& gameFolder) {
    // Singletons are destroyed at exit in reverse order of creation, so the order here is also
    // the shutdown order: everything created after the start-up sequence goes before the
    // platform, the actor library and the host go last.
    CXtalHost& host = CXtalHost::instance();
    registerScriptClasses();
    CActorLibrary::instance();
    runStartupSequence(gameFolder);
    host.loadLibraryScripts();
    CActorLibrary::instance().loadAll();
    linkMapsAndActors();
    CSceneManager::instance().changeScene("start");
}

namespace {

constexpr int kEscape = 0x01;

// The input update's exchange: in lockstep this machine's player-1 word goes to the peer and the
// frame takes both players' words of this frame, waiting for the peer if needed; otherwise local
// play. While it waits the window stays responsive, and closing it, Escape, SIGINT or SIGTERM
// (the platform turns both into a quit request) end the wait: the frame then runs with zero words
// and the program ends normally right after it. The first synchronised frame starts from empty
// input histories on both machines: what each side pressed before (in menus, while waiting for the
// peer) differs and would reach command matching for two seconds.
bool keepWindowResponsive() { return platform::processMessages() != -1 && !platform::isKeyDown(kEscape); }

CInput::Words exchangeWithPeer(const CInput::Words& local) {
    CP2P& peer = CP2P::instance();
    const auto words = peer.exchangeWords(static_cast<std::int32_t>(local[0]), &keepWindowResponsive);
    if (!words) return local;
    if (peer.exchangedFrame() == 1) CInput::instance().clearHistories();
    return {static_cast<std::uint32_t>((*words)[0]), static_cast<std::uint32_t>((*words)[1])};
}

// One frame's simulation once its input is in: camera, clear, the scene's frame. A sync test
// and a rollback run it again for the frames they run again, which draw nothing: the picture is
// the present frame's.
void simulateFrame() {
    CCamera::instance().updateView();
    if (!replay::active()) {
        profile::Scope drawing(profile::Part::Drawing);
        platform::clearScreen();
    }
    CSceneManager::instance().runFrame();
}

void writeHash(std::ostream& out, std::uint64_t hash) {
    out << std::hex << std::setw(16) << std::setfill('0') << hash << std::dec;
}

// The state hashes of a rollback game's confirmed frames go to the --state-hash file while the
// frame loop runs.
struct ConfirmedHashes {
    explicit ConfirmedHashes(std::ofstream& out) {
        if (!out.is_open()) return;
        CP2P::instance().setConfirmedHashes([&out](std::int64_t frame, std::uint64_t hash) {
            out << "sync " << frame << ' ';
            writeHash(out, hash);
            out << std::endl;
        });
    }
    ~ConfirmedHashes() { CP2P::instance().setConfirmedHashes({}); }
};

} // namespace

void runFrameLoop(const FrameOptions& options) {
    std::ofstream stateHashes;
    if (!options.stateHashPath.empty()) {
        stateHashes.open(options.stateHashPath, std::ios::binary | std::ios::trunc);
        if (!stateHashes) std::cerr << "kestav: cannot write the state hashes to " << options.stateHashPath << std::endl;
    }
    // The input manager comes first and the network manager right after it (the input update's
    // first step creates it), so both are destroyed in the reverse order.
    CInput::instance();
    CP2P::instance().setStateHash(&simulationStateHash);
    const ConfirmedHashes confirmed(stateHashes);
    Rollback rollback(&simulateFrame);
    if (options.profile || options.debug) profile::start(options.profile);
    MakerTools tools(options);
    std::optional<SyncTest> syncTest;
    if (options.syncTest > 0) syncTest.emplace(options.syncTest, &simulateFrame);
    while (platform::processMessages() != -1) {
        if (tools.beginFrame()) {
            rollback.beforeFrame(CP2P::instance(), &keepWindowResponsive);
            // Escape ends the frame here; returning lets the caller leave through the normal exit path.
            if (!CInput::instance().update(&exchangeWithPeer)) return;
            Rollback::frameStarts(CP2P::instance());
            simulateFrame();
            if (syncTest) syncTest->check(platform::getFrameCount() + 1);
            if (options.showHitboxes) {
                profile::Scope drawing(profile::Part::Drawing);
                drawHitAreas();
            }
            tools.gameDrawn();
        } else {
            if (platform::isKeyDown(kEscape)) return; // the game is held, Escape still ends it
            tools.showKeptPicture();
        }
        tools.drawOverlays();
        // A frame of a rollback game may have run on a prediction: its confirmed state goes to the
        // file as a "sync" line once it is known.
        if (stateHashes.is_open() && CP2P::instance().rollback() == 0) {
            stateHashes << platform::getFrameCount() + 1 << ' ';
            writeHash(stateHashes, simulationStateHash());
            stateHashes << std::endl;
        }
        CP2P::instance().endFrame(); // network play: this frame's state hash, for desync detection
        xtal::collectLight();
        {
            profile::Scope drawing(profile::Part::Drawing);
            platform::flip();
        }
        profile::endFrame();
    }
}
