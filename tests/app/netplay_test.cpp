// Netplay end to end: real engine processes linked over loopback, with the test as a third party
// where it needs one (a hostile peer).
#include "EngineProcess.h"
#include "Relay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Seconds a two-engine run may take: a few in a normal build, close to a minute under
// ThreadSanitizer on a busy machine.
constexpr int kSlowLimit = 240;

// Every NAME in `text` replaced by `value`.
std::string replaced(std::string text, const std::string& name, int value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(value));
    return text;
}

std::string withPort(std::string text, int port) { return replaced(std::move(text), "PORT", port); }

const char* kTextHost = R"(net: getNetworkManager();
init: fun(scene) {
  net.setRecvHandler(fun(text) {
    ("host got: " ~ text).p;
    if (text == "bye") { exit(); }
    net.sendString("echo," ~ text);
  });
  net.startAccept(PORT, fun(ok) { ("accepted: " ~ ok.to_s).p; });
  "listening".p;
}
passive: fun(scene) { }
)";

const char* kTextGuest = R"(net: getNetworkManager();
seen: [false];
init: fun(scene) {
  net.setRecvHandler(fun(text) {
    ("guest got: " ~ text).p;
    if (text == "echo,") { net.sendString("bye"); }
  });
  connect();
}
// Until the host listens, connecting fails; the guest tries again.
connect: fun() {
  net.connect("127.0.0.1", PORT, fun(ok) {
    if (!ok) { connect(); return; }
    "connected".p;
    net.sendString("a,b");
    net.sendString("");
  });
}
passive: fun(scene) {
  if (net.isConnection()) { seen[0] = true; }
  if (seen[0] && !net.isConnection()) { "closed".p; exit(); }
}
)";

TEST(Netplay, TwoEnginesExchangeTextMessages) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", withPort(kTextHost, port));
    guestGame.write("data/scene/start.xtal", withPort(kTextGuest, port));
    EngineProcess host(hostGame, {"--frames", "10000000"});
    EngineProcess guest(guestGame, {"--frames", "10000000"});
    EXPECT_EQ(0, host.wait());
    EXPECT_EQ(0, guest.wait());
    EXPECT_EQ("listening\naccepted: true\nhost got: a,b\nhost got: \nhost got: bye\n", host.out()) << host.err();
    EXPECT_EQ("connected\nguest got: echo,a,b\nguest got: echo,\nclosed\n", guest.out()) << guest.err();
}

TEST(Netplay, NetworkErrorsAreScriptErrorsAndTheGameGoesOn) {
    const int port = freePort();
    GameFolder game;
    game.write("data/scene/start.xtal", withPort(R"(net: getNetworkManager();
frames: [0];
init: fun(scene) { }
passive: fun(scene) {
  frames[0] = frames[0] + 1;
  if (frames[0] == 1) { net.connect("localhost:80", PORT, fun(ok) { }); }
  if (frames[0] == 2) { net.startAccept(PORT, fun(ok) { }); net.startAccept(PORT, fun(ok) { }); }
  if (frames[0] == 3) { net.connect("127.0.0.1", 70000, fun(ok) { }); }
  if (frames[0] == 4) { net.connect("127.0.0.1", PORT, "not a function"); }
  if (frames[0] == 5) { "still running".p; exit(); }
}
)",
                                                 port));
    EngineProcess engine(game, {"--frames", "100"});
    EXPECT_EQ(0, engine.wait());
    const std::string out = engine.out();
    EXPECT_NE(std::string::npos, out.find("connect: \"localhost:80\" is neither a numeric IPv4 or IPv6 address nor a host name")) << out;
    EXPECT_NE(std::string::npos, out.find("bind: ")) << out;
    EXPECT_NE(std::string::npos, out.find("connect: port 70000 is outside 0 to 65535")) << out;
    EXPECT_NE(std::string::npos, out.find("connect")) << out;
    EXPECT_NE(std::string::npos, out.find("still running")) << out;
}

// The engine as host, the test as a peer that is not the engine.
const char* kWatchfulHost = R"(net: getNetworkManager();
seen: [false];
init: fun(scene) {
  net.setRecvHandler(fun(text) { ("got " ~ text.data_size.to_s ~ " bytes").p; });
  net.startAccept(PORT, fun(ok) { ("accepted: " ~ ok.to_s).p; });
  "listening".p;
}
passive: fun(scene) {
  if (net.isConnection()) { seen[0] = true; }
  if (seen[0] && !net.isConnection()) {
    if (seen.size == 2) { exit(); }
    "dropped".p;
    seen.push_back(true);
  }
}
)";

TEST(Netplay, AHostilePeerIsCutOffAndTheEngineGoesOn) {
    const int port = freePort();
    GameFolder game;
    game.write("data/scene/start.xtal", withPort(kWatchfulHost, port));
    EngineProcess engine(game, {"--frames", "100000000"});
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket peer(io);
    boost::system::error_code ec;
    const auto end = std::chrono::steady_clock::now() + 30s;
    do { // until the engine listens
        std::this_thread::sleep_for(5ms);
        peer.close(ec);
        peer.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    } while (ec && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(ec) << ec.message();
    const std::string junk = std::string("k,abc,1\nk,5,8\nstart_sync\n\0\xff garbage\n", 36) + "s,hello\n";
    boost::asio::write(peer, boost::asio::buffer(junk), ec);
    std::this_thread::sleep_for(300ms);
    // A line of 1 MiB: far past the cap, so the engine drops the peer.
    boost::asio::write(peer, boost::asio::buffer(std::string(1 << 20, 'x') + "\n"), ec);
    EXPECT_EQ(0, engine.wait());
    EXPECT_EQ("listening\naccepted: true\ngot 5 bytes\ndropped\n", engine.out()) << engine.err();
}

} // namespace

namespace {

// Both sides of a lockstep game: the host accepts and starts the lockstep, the guest joins (trying
// again until the host listens). Each synchronised frame runs `synced`, of the test's choice; at
// frame LAST the game ends. A side whose peer has gone before says so and ends.
const char* kLinkedGame = R"(net: getNetworkManager();
frame: [0];
engineFrame: [0];
init: fun(scene) {
  if (ROLE == 0) { host(); } else { join(); }
}
host: fun() { net.startAccept(PORT, fun(ok) { if (ok) { net.startKeySync(); } }); }
join: fun() { net.connect("127.0.0.1", PORT, fun(ok) { if (!ok) { join(); } }); }
passive: fun(scene) {
  engineFrame[0] = engineFrame[0] + 1;
  if (net.isKeySync() == -1) {
    if (frame[0] > 0) { "peer left".p; exit(); }
    return;
  }
  frame[0] = frame[0] + 1;
  synced();
  if (frame[0] == LAST) { exit(); }
}
)";

// Prints the frame and a random roll seeded in the first synchronised frame.
const char* kRolls = R"(synced: fun() {
  if (frame[0] == 1) { getRandomUtil().SetSeed(7); }
  "%d %d"(frame[0], getRandomUtil().Get(0.0, 1000.0).to_i).p;
}
)";

std::string linkedScene(const char* synced, int role, int port, int last) {
    return replaced(replaced(withPort(std::string(synced) + kLinkedGame, port), "ROLE", role), "LAST", last);
}

std::string lockstepScene(int role, int port, int last) { return linkedScene(kRolls, role, port, last); }

TEST(Netplay, TwoEnginesRunTheSameFramesInLockstep) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 2000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 2000));
    EngineProcess host(hostGame, {"--frames", "100000000"});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    EXPECT_EQ(0, host.wait(kSlowLimit));
    EXPECT_EQ(0, guest.wait(kSlowLimit));
    // The side that reaches the last frame first ends; the other still runs the frames whose
    // words had arrived, so both ran the same frames alike.
    EXPECT_EQ(host.out(), guest.out());
    EXPECT_EQ(0u, host.out().find("1 ")) << host.out().substr(0, 200);
    EXPECT_NE(std::string::npos, host.out().find("\n2000 ")) << host.err();
    EXPECT_EQ(std::string::npos, host.out().find("peer left"));
}

// Every line between the engines 100 ms on its way: each frame waits for its words, and still
// nothing is skipped or repeated.
TEST(Netplay, EnginesLinkedThroughASlowRelayRunTheSameFrames) {
    const int port = freePort();
    Relay relay(static_cast<std::uint16_t>(port), 100ms);
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 60));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, relay.port(), 60));
    EngineProcess host(hostGame, {"--frames", "100000000"});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    EXPECT_EQ(0, host.wait(kSlowLimit)) << host.err();
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << guest.err();
    std::istringstream lines(host.out());
    int frame = 0;
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(++frame, std::stoi(line)) << host.out();
    EXPECT_EQ(60, frame);
    EXPECT_EQ(host.out(), guest.out());
    EXPECT_GT(relay.linesPassed(), 120u);
}

// The state moves every synchronised frame (random draws); the first prints its engine frame.
const char* kDraws = R"(synced: fun() {
  if (frame[0] == 1) { getRandomUtil().SetSeed(11); ("start " ~ engineFrame[0].to_s).p; }
  getRandomUtil().Get(0.0, 1.0);
  if (frame[0] == LAST) { "end".p; }
}
)";

// Random presses and releases of the arrows and three buttons, from engine frame 1 to `frames`.
std::string randomInput(unsigned seed, int frames) {
    static const char* const keys[] = {"UP", "DOWN", "LEFT", "RIGHT", "Z", "X", "C"};
    std::mt19937 random(seed);
    std::array<bool, 7> down{};
    std::string text;
    for (int frame = 1; frame <= frames; frame += 1 + static_cast<int>(random() % 6)) {
        const std::size_t key = random() % down.size();
        down[key] = !down[key];
        text += std::to_string(frame) + (down[key] ? " +" : " -") + keys[key] + "\n";
    }
    return text;
}

// The state hashes of the synchronised frames: the file's lines from engine frame `start` on,
// without their frame numbers (the two sides ran different numbers of frames before the start).
std::vector<std::string> syncedHashes(const std::filesystem::path& file, int start) {
    std::ifstream in(file);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && std::stoi(line.substr(0, space)) >= start) hashes.push_back(line.substr(space + 1));
    }
    return hashes;
}

int startFrame(const std::string& out) {
    const std::size_t at = out.find("start ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
}

// Each machine plays its own random input, before and during the match; every synchronised frame
// has the same simulation state on both (the input histories of both players included).
TEST(Netplay, StateHashesOfASoakInLockstepAreTheSameOnBothMachines) {
    constexpr int kFrames = 3000;
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", linkedScene(kDraws, 0, port, kFrames));
    guestGame.write("data/scene/start.xtal", linkedScene(kDraws, 1, port, kFrames));
    hostGame.write("in.txt", randomInput(1, 100000));
    guestGame.write("in.txt", randomInput(2, 100000));
    const auto hostHashes = hostGame.path() / "hashes.txt", guestHashes = guestGame.path() / "hashes.txt";
    EngineProcess host(hostGame, {"--frames", "100000000", "--input", (hostGame.path() / "in.txt").string(),
                                  "--state-hash", hostHashes.string()});
    EngineProcess guest(guestGame, {"--frames", "100000000", "--input", (guestGame.path() / "in.txt").string(),
                                    "--state-hash", guestHashes.string()});
    EXPECT_EQ(0, host.wait(kSlowLimit)) << host.err();
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << guest.err();
    const std::string hostOut = host.out(), guestOut = guest.out();
    for (const std::string* out : {&hostOut, &guestOut}) {
        EXPECT_NE(std::string::npos, out->find("\nend\n")) << *out;
        EXPECT_EQ(std::string::npos, out->find("desync")) << *out;
    }
    const std::vector<std::string> a = syncedHashes(hostHashes, startFrame(hostOut));
    const std::vector<std::string> b = syncedHashes(guestHashes, startFrame(guestOut));
    // The frame that ends the run writes no hash.
    ASSERT_EQ(static_cast<std::size_t>(kFrames - 1), a.size());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f) ASSERT_EQ(a[f], b[f]) << "synchronised frame " << f + 1;
}

// Whether `engine` has printed `text` within kSlowLimit seconds (its output reaches the file in
// blocks, so a little later than printed).
bool printed(const EngineProcess& engine, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowLimit);
    while (engine.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Netplay, APeerThatDiesOrAQuitRequestEndsTheWait) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 100000000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 100000000));
    {
        EngineProcess host(hostGame, {"--frames", "100000000"});
        EngineProcess guest(guestGame, {"--frames", "100000000"});
        ASSERT_TRUE(printed(host, "\n10 ")) << host.err();
        guest.kill(); // the machine goes away mid-game
        EXPECT_EQ(0, host.wait()) << host.err();
        const std::string out = host.out();
        EXPECT_EQ("peer left\n", out.substr(out.size() - std::min<std::size_t>(out.size(), 10))) << out.size();
    }
    {
        // A stopped peer leaves the host waiting for ever; SIGTERM still ends it normally.
        EngineProcess host(hostGame, {"--frames", "100000000"});
        EngineProcess guest(guestGame, {"--frames", "100000000"});
        ASSERT_TRUE(printed(host, "\n10 ")) << host.err();
        guest.signal(SIGSTOP);
        std::this_thread::sleep_for(300ms);
        host.signal(SIGTERM);
        EXPECT_EQ(0, host.wait()) << host.err();
        guest.signal(SIGCONT);
    }
}

// The maker's tools stay out of a lockstep game: the host, with --watch and --debug, neither
// reloads a file saved meanwhile (the scene that would end the game at frame 300) nor slows down
// on F6 (pressed every 20 frames), and says so; the two machines still run the same frames.
TEST(Netplay, ReloadingAndTheDebugKeysAreRefusedWhileTheLockstepRuns) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 100000000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 100000000));
    std::string keys;
    for (int frame = 20; frame < 200000; frame += 20)
        keys += std::to_string(frame) + " +F6\n" + std::to_string(frame + 1) + " -F6\n";
    hostGame.write("keys.txt", keys);
    EngineProcess host(hostGame, {"--frames", "100000000", "--watch", "--debug", "--input",
                                  (hostGame.path() / "keys.txt").string()});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    ASSERT_TRUE(printed(host, "\n100 ")) << host.err();
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 300));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowLimit);
    while (host.err().find("reloading is off") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    host.signal(SIGTERM);
    EXPECT_EQ(0, host.wait(kSlowLimit));
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << "the peer left";
    EXPECT_NE(std::string::npos, host.err().find("reloading is off while a network game exchanges input")) << host.err();
    EXPECT_NE(std::string::npos, host.err().find("slowing the game down is off while a network game exchanges input"))
        << host.err();
    const std::string guestOut = guest.out();
    EXPECT_EQ(guestOut.substr(0, guestOut.find("\n100 ")), host.out().substr(0, host.out().find("\n100 ")));
}

} // namespace

namespace {

// The linked game of the lockstep tests in rollback mode: the host asks for it.
std::string rollbackScene(const char* synced, int role, int port, int last, int rollback) {
    std::string scene = linkedScene(synced, role, port, last);
    const std::string plain = "net.startKeySync();";
    scene.replace(scene.find(plain), plain.size(), "net.startKeySync(rollback: " + std::to_string(rollback) + ");");
    return scene;
}

// The state moves every frame with both players' input (their histories are in the state), so a
// wrong prediction changes it and must be rolled back.
const char* kRollbackDraws = R"(synced: fun() {
  if (frame[0] == 1) { getRandomUtil().SetSeed(11); ("start mode " ~ net.getRollback().to_s).p; }
  getRandomUtil().Get(0.0, 1.0);
  if (frame[0] == LAST) { "end".p; }
}
)";

// "sync FRAME HASH" lines of a --state-hash file: the confirmed frames of a rollback game.
std::map<long, std::string> confirmedHashes(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::map<long, std::string> hashes;
    std::string word, hash;
    long frame = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        if (fields >> word >> frame >> hash && word == "sync") hashes[frame] = hash;
    }
    return hashes;
}

// Each machine plays its own random input through a relay that holds every line 100 ms and up to
// 30 ms more: both run ahead on predictions, roll back when they were wrong, and confirm the same
// state for every frame, without a desync.
TEST(Netplay, RollbackThroughASlowJitteryRelayConfirmsTheSameStatesOnBothMachines) {
    constexpr int kFrames = 3000;
    const int port = freePort();
    Relay relay(static_cast<std::uint16_t>(port), 100ms, 30ms);
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", rollbackScene(kRollbackDraws, 0, port, kFrames, 8));
    guestGame.write("data/scene/start.xtal", rollbackScene(kRollbackDraws, 1, relay.port(), kFrames, 8));
    hostGame.write("in.txt", randomInput(3, 100000));
    guestGame.write("in.txt", randomInput(4, 100000));
    const auto hostHashes = hostGame.path() / "hashes.txt", guestHashes = guestGame.path() / "hashes.txt";
    EngineProcess host(hostGame, {"--frames", "100000000", "--input", (hostGame.path() / "in.txt").string(),
                                  "--state-hash", hostHashes.string()});
    EngineProcess guest(guestGame, {"--frames", "100000000", "--input", (guestGame.path() / "in.txt").string(),
                                    "--state-hash", guestHashes.string()});
    EXPECT_EQ(0, host.wait(kSlowLimit)) << host.err();
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << guest.err();
    for (const EngineProcess* side : {&host, &guest}) {
        const std::string out = side->out();
        EXPECT_NE(std::string::npos, out.find("start mode 8\n")) << out;
        EXPECT_NE(std::string::npos, out.find("\nend\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("desync")) << out;
        EXPECT_EQ(std::string::npos, out.find("peer left")) << out;
    }
    const auto a = confirmedHashes(hostHashes), b = confirmedHashes(guestHashes);
    std::size_t compared = 0;
    for (const auto& [frame, hash] : a) {
        const auto other = b.find(frame);
        if (other == b.end()) continue;
        ASSERT_EQ(hash, other->second) << "confirmed frame " << frame;
        ++compared;
    }
    EXPECT_GT(compared, static_cast<std::size_t>(kFrames - 50));
    EXPECT_EQ(1, a.begin()->first);
}

// The engine as host, the test as the peer, speaking the lines of the request and the answer.
// ASK: the rollback the engine asks for when the peer has come (-1: it does not ask).
const char* kModeHost = R"(net: getNetworkManager();
state: [0, false];
init: fun(scene) {
  net.startAccept(PORT, fun(ok) { if (ok && ASK >= 0) { net.startKeySync(rollback: ASK); } });
}
passive: fun(scene) {
  state[0] = state[0] + 1;
  if (state[0] == 1) { net.startKeySync(rollback: 9); }
  if (net.isKeySync() != -1 && !state[1]) { state[1] = true; ("mode " ~ net.getRollback().to_s).p; }
  if (state[1] && !net.isConnection()) { exit(); }
}
)";

// Lines from `socket` until `count` have come or 60 s have passed.
std::vector<std::string> readLines(boost::asio::ip::tcp::socket& socket, boost::asio::io_context& io, std::size_t count) {
    std::vector<std::string> lines;
    boost::asio::streambuf buffer;
    std::function<void()> next = [&] {
        boost::asio::async_read_until(socket, buffer, '\n', [&](const boost::system::error_code& ec, std::size_t n) {
            if (ec) return;
            std::string line(n - 1, '\0');
            buffer.sgetn(line.data(), static_cast<std::streamsize>(n - 1));
            buffer.consume(1);
            lines.push_back(line);
            if (lines.size() < count) next();
        });
    };
    next();
    io.restart();
    io.run_for(60s);
    return lines;
}

// The mode is agreed by the request and its answer: a peer that knows only the lockstep answers
// "ok_sync" to a request for rollback and the pair plays in lockstep; a request for rollback gets
// an answer naming it; the lockstep's request and answer are as they always were.
TEST(Netplay, TheModeIsTheOneTheAnswerNamesAndFallsBackToTheLockstep) {
    struct Case {
        int ask;                // what the engine asks for (-1: the test's side asks)
        const char* peerLine;   // what the test's side sends: its request or its answer
        const char* engineLine; // the engine's first line
        const char* keyPrefix;  // what its input lines begin with
        int mode;
    } const kCases[] = {
        {4, "ok_sync", "start_sync,rollback,4", "k,", 0}, // an older engine
        {4, "ok_sync,rollback,4", "start_sync,rollback,4", "i,", 4},
        {-1, "start_sync", "ok_sync", "k,", 0},
        {-1, "start_sync,rollback,3", "ok_sync,rollback,3", "i,", 3},
        {0, "ok_sync", "start_sync", "k,", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.peerLine);
        const int port = freePort();
        GameFolder game;
        game.write("data/scene/start.xtal", replaced(withPort(kModeHost, port), "ASK", c.ask));
        EngineProcess engine(game, {"--frames", "100000000"});
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket peer(io);
        boost::system::error_code ec;
        const auto end = std::chrono::steady_clock::now() + 30s;
        do { // until the engine listens
            std::this_thread::sleep_for(5ms);
            peer.close(ec);
            peer.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
        } while (ec && std::chrono::steady_clock::now() < end);
        ASSERT_FALSE(ec) << ec.message();
        std::vector<std::string> lines;
        if (c.ask >= 0) lines = readLines(peer, io, 1);
        boost::asio::write(peer, boost::asio::buffer(std::string(c.peerLine) + "\n"), ec);
        // Then its input lines, between the state hashes of the frames it confirms.
        for (const std::string& line : readLines(peer, io, c.ask >= 0 ? 6 : 7))
            if (line.rfind("h,", 0) != 0) lines.push_back(line);
        ASSERT_GE(lines.size(), 4u) << engine.out() << engine.err();
        EXPECT_EQ(c.engineLine, lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find(c.keyPrefix)) << lines[i];
        if (std::string(c.keyPrefix) == "i,") {
            EXPECT_EQ("i,3,0", lines[1]) << "this side's word of frame 1, for frame 3";
        }
        peer.close(ec);
        EXPECT_EQ(0, engine.wait(kSlowLimit));
        const std::string out = engine.out();
        EXPECT_NE(std::string::npos, out.find("startKeySync: rollback 9 is outside 0 to 8")) << out;
        EXPECT_NE(std::string::npos, out.find("mode " + std::to_string(c.mode) + "\n")) << out;
    }
}

// A peer in rollback mode whose input lines skip frames or run far ahead is cut off with one line;
// lines the lockstep would take, and garbage, are ignored on the way.
TEST(Netplay, ARollbackPeerSendingInputOutOfOrderIsCutOff) {
    const int port = freePort();
    GameFolder game;
    game.write("data/scene/start.xtal", replaced(withPort(kModeHost, port), "ASK", -1));
    EngineProcess engine(game, {"--frames", "100000000"});
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket peer(io);
    boost::system::error_code ec;
    const auto end = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(5ms);
        peer.close(ec);
        peer.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    } while (ec && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(ec) << ec.message();
    boost::asio::write(peer, boost::asio::buffer(std::string("start_sync,rollback,2\ni,3,1\nk,5,3\ni,-4,1\ni,x,y\n"
                                                             "i,4,1\ni,4000000000,1\n")),
                       ec);
    EXPECT_EQ(0, engine.wait(kSlowLimit));
    const std::string err = engine.err();
    EXPECT_NE(std::string::npos, err.find("the peer sent input for frame 4000000000 while frame 5 was due; the link is closed"))
        << err;
    EXPECT_EQ(1u, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, engine.out().find("mode 2\n")) << engine.out();
}

} // namespace
