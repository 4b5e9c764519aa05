// CP2P: the one peer connection, its text messages and the input lockstep. Socket work runs on
// three I/O threads; everything a script or the simulation sees is handed to the main thread,
// through one-shot tasks (handlers) or through the event queue that the input update drains.
#pragma once

#include "net/DesyncCheck.h"
#include "net/KeyRing.h"
#include "net/RollbackInputs.h"
#include "net/Wire.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CP2P {
public:
    struct inputPacket {
        std::int32_t keys = 0;
        std::int32_t slot = 0;
    };
    using ResultHandler = std::function<void(bool)>;
    using TextHandler = std::function<void(const std::string&)>;
    // Hands a callable to the main thread; it runs there once. Called from any thread.
    using TaskQueue = std::function<void(std::function<void()>)>;
    // Called between polls while a frame waits for the peer; false ends the wait (the window
    // closed or the process was told to quit).
    using WaitPump = std::function<bool()>;

    static CP2P& instance(); // created on first use, destroyed at process exit

    // `queueTask` defaults to the scene manager's one-shot tasks, run after the numbered slots.
    explicit CP2P(TaskQueue queueTask = {});
    ~CP2P();
    CP2P(const CP2P&) = delete;
    CP2P& operator=(const CP2P&) = delete;

    // --- Script operations (main thread) ---

    // Listens on IPv4 any-address and `port` (0: a free port, see localPort) and accepts one
    // peer; `handler` gets true once connected (this side is the host), false when the accept
    // fails or is cancelled. Throws boost::system::system_error whose text begins with the step
    // that failed ("open", "set_option", "bind", "listen"), std::invalid_argument for a port
    // outside 0 to 65535.
    void startAccept(std::int32_t port, ResultHandler handler);
    void stopAccept();
    // Connects to a numeric IPv4 or IPv6 address, or to a host name looked up asynchronously
    // (the frame never waits for it; a name that finds nothing gives the handler false); this
    // side is the guest. Throws std::invalid_argument for a bad port or for an address that is
    // neither numeric nor a host name (isHostName).
    void connect(const std::string& address, std::int32_t port, ResultHandler handler);
    // Whether `name` has the form of a host name: letters, digits, hyphens, dot-separated labels.
    static bool isHostName(std::string_view name);
    // Role -1, key sync off, receive handler cleared, socket shut down and closed. Pending
    // operations of the closed socket end without acting.
    void disconnect();
    // Sends "start_sync"; the peer answers and both sides reset. `rollback` 1 to 8 asks for
    // rollback mode running at most that many frames on predicted peer input (see rollback());
    // 0 is the lockstep, the same bytes on the wire as ever. Throws std::invalid_argument for any
    // other value.
    void startKeySync(std::int32_t rollback = 0);
    void stopKeySync();   // this side only; nothing is sent
    bool isConnection() const { return role_.load() != -1; }
    // The role (0 host, 1 guest) while key sync runs, else -1. Key sync starts at the input
    // update of the frame that first sees the peer's sync message, so it starts on a frame
    // boundary, the same one as the first exchanged frame. It ends there too: when the peer goes,
    // the frames whose words arrived before the connection ended still run in step, and key sync
    // stays on until the first frame without them.
    std::int32_t isKeySync() const { return keySync_ ? keySyncRole_ : -1; }
    // The frames this side may run on predictions while rollback mode runs, else 0 (lockstep,
    // or no key sync). Set at the same frame boundary as isKeySync: the mode is the one the
    // answer to the request named, so a peer that knows only the lockstep gives 0.
    std::int32_t rollback() const { return keySync_ ? rollbackDepth_ : 0; }
    void sendString(const std::string& text);
    void setRecvHandler(TextHandler handler);
    // Desync detection: the first synchronised frame whose state hashes differ, once found.
    std::optional<std::int64_t> desyncFrame() const { return desync_.firstDesync(); }

    // --- Lockstep (main thread) ---

    // The input update's gather step. Local play (no key sync): nothing, the caller reads both
    // players itself. Rollback mode: see below. Lockstep: `localWord` goes to the peer for the frame three ahead and the
    // frame waits, polling every millisecond and calling `pump` between polls, until both words
    // of this frame are there; they come back as {player 1, player 2}. When the connection ends
    // or `pump` says stop, the wait ends with zeros for both. Words that arrived before the
    // connection ended are still used: both sides then agree on every frame the leaving side ran.
    std::optional<std::array<std::int32_t, 2>> exchangeWords(std::int32_t localWord, const WaitPump& pump);
    // The synchronised frame whose words this frame's exchange gave (1 for the first after the
    // start of key sync), 0 when it gave none.
    std::int64_t exchangedFrame() const { return frameExchanged_ ? syncFrame_ : 0; }
    // After the frame's simulation: sends this frame's state hash and checks it against the
    // peer's (when a hash source is set, the frame was exchanged and the connection is still
    // up: a frame run after the peer has gone is no longer one both sides confirm).
    void endFrame();
    // Source of the simulation's state hash, read once per synchronised frame.
    void setStateHash(std::function<std::uint64_t()> hash) { stateHash_ = std::move(hash); }

    // --- Rollback mode (main thread) ---
    // Each frame: prepareFrame before the input update, then the frames from mispredicted() on
    // are run again (rerunWords, rerunFrame for each, rerunDone), then the exchange and endFrame
    // as in the lockstep. exchangeWords then gives this frame's words at once: the peer's word or
    // its prediction, and this side's word of kDelay frames before.

    // Applies what arrived and, while this side is `rollback()` frames past the peer's newest
    // word, waits as the lockstep does (polling, `pump` between polls).
    void prepareFrame(const WaitPump& pump);
    std::optional<std::int64_t> mispredicted() const {
        return rollback() > 0 ? rollbackInputs_.mispredicted() : std::nullopt;
    }
    std::int64_t presentFrame() const { return rollbackInputs_.present(); }
    std::array<std::int32_t, 2> rerunWords(std::int64_t frame);
    void rerunFrame(std::int64_t frame); // after running it again: its new state hash
    void rerunDone();
    // Called with each confirmed frame and its state hash in rollback mode (after the hash went
    // to the peer), for the --state-hash file.
    void setConfirmedHashes(std::function<void(std::int64_t, std::uint64_t)> sink) { confirmedSink_ = std::move(sink); }

    // The pieces of the exchange, for the tests and the exchange itself.
    void pumpEvents(); // applies sync starts, key packets, peer hashes and the end in arrival order
    void sendKeys(std::int32_t keys, std::int32_t slot);
    bool takeKeys(std::int32_t& local, std::int32_t& remote);
    const net::KeyRing& keyRing() const { return ring_; }

    // Sends one line (ending in "\n"). Lines leave in the order they were sent, whole. Nothing
    // is sent without a connection.
    void sendMessage(std::string line);
    // The listening port, 0 without a listening socket.
    std::uint16_t localPort() const;

private:
    struct Connection;
    // What a one-shot task may find gone: the tasks hold it weakly, the main thread strongly.
    struct MainSide {
        std::map<std::uint64_t, ResultHandler> results; // accept and connect handlers by ticket
        TextHandler recvHandler;
        std::atomic<std::uint64_t> handlerChanges{0}; // read by I/O threads when a connection ends
    };
    struct Event { // I/O threads -> main thread, in arrival order
        enum Kind : std::uint8_t { Keys, Reset, Hash, Ended, Input } kind;
        std::uint64_t generation;
        std::int32_t role;
        std::int32_t keys, slot;
        std::int64_t frame;
        std::uint64_t hash;
    };
    struct PendingWrite {
        std::shared_ptr<Connection> connection;
        std::string line;
        bool close = false; // shut the connection down once the lines before have left
        std::function<void()> closed; // then called on the write strand, if set
    };

    std::shared_ptr<Connection> replaceConnection(); // under lock_
    void closeConnection(Connection& c);              // under lock_
    void connected(std::shared_ptr<Connection> c, std::int32_t role, std::uint64_t ticket);
    void readNext(std::shared_ptr<Connection> c);
    void received(const std::shared_ptr<Connection>& c, const std::string& line);
    void dropConnection(std::uint64_t generation); // disconnect from an I/O thread, if still current
    void followLink(std::uint64_t generation);     // main thread: take events of this connection only
    void queueWrite(PendingWrite write);
    void writeNext();                              // on writeStrand_
    void report(std::uint64_t ticket, bool ok);    // hands a result to the main thread
    std::uint64_t keepResult(ResultHandler handler);
    void noteDesync(std::int64_t frame);

    TaskQueue queueTask_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::strand<boost::asio::io_context::executor_type> readStrand_, writeStrand_;
    std::vector<std::thread> ioThreads_;

    // Connection state, shared by the main thread and the I/O threads.
    mutable std::mutex lock_;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
    std::uint64_t generation_ = 0; // the number of the last connection made
    std::atomic<std::int32_t> role_{-1};

    std::deque<PendingWrite> writes_; // on writeStrand_
    bool writing_ = false;            // on writeStrand_

    // Read strand -> main thread. A deque behind a mutex: measured faster than Boost's lock-free
    // queue for one producer and one consumer (bench/netplay), and a frame moves it in one swap.
    std::mutex eventLock_;
    std::deque<Event> events_; // under eventLock_
    void pushEvent(const Event& e);
    // Wakes a waiting frame as soon as something arrives, instead of at the end of its 1 ms poll.
    std::mutex arrivalLock_;
    std::condition_variable arrival_;
    std::uint64_t arrivals_ = 0; // under arrivalLock_
    void signalArrival();

    // Main thread only.
    std::shared_ptr<MainSide> main_ = std::make_shared<MainSide>();
    std::uint64_t nextTicket_ = 0;
    // The connection whose events the main thread takes (0: none). It changes with the script
    // calls that replace or close the connection and when the main thread reaches its end, so
    // lines that arrived before the end are applied and nothing of a closed connection after it.
    std::uint64_t linkGeneration_ = 0;
    bool linkEnded_ = false; // the key sync's connection has ended; the ring may still hold pairs
    net::KeyRing ring_;
    bool keySync_ = false;
    std::int32_t keySyncRole_ = -1;
    std::int32_t rollbackDepth_ = 0;      // the mode the last start named: 0 lockstep
    net::RollbackInputs rollbackInputs_;
    std::function<void(std::int64_t, std::uint64_t)> confirmedSink_;
    void sendConfirmedHashes();
    bool waitForArrival(std::uint64_t seen, const WaitPump& pump); // false: pump said stop
    std::uint64_t arrivalsSeen();
    std::int64_t syncFrame_ = 0;   // frames exchanged since key sync started
    bool frameExchanged_ = false;  // this frame got both words from the ring
    net::DesyncCheck desync_;
    std::function<std::uint64_t()> stateHash_;
};
