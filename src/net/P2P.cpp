#include "net/P2P.h"

#include "scene/SceneManager.h"
#include "util/Diagnostics.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
using asio::ip::tcp;

// One socket and what its reads need. A pending operation holds the connection it was started
// on, so a replaced connection lives until its operations have ended, and they see by the
// generation that it is no longer current.
struct CP2P::Connection {
    Connection(asio::io_context& io, std::uint64_t g) : socket(io), resolver(io), generation(g) {}
    tcp::socket socket;
    tcp::resolver resolver;         // looks a host name up for connect
    const std::uint64_t generation;
    std::int32_t role = -1;         // set once connected, before the first read
    std::array<char, 4096> chunk{}; // read strand only
    net::LineBuffer lines;          // read strand only
};

CP2P& CP2P::instance() {
    static CP2P peer;
    return peer;
}

CP2P::CP2P(TaskQueue queueTask)
    : queueTask_(queueTask ? std::move(queueTask)
                           : TaskQueue([](std::function<void()> task) { CSceneManager::instance().queueTask(std::move(task)); })),
      work_(asio::make_work_guard(io_)), readStrand_(asio::make_strand(io_)), writeStrand_(asio::make_strand(io_)) {
    for (int i = 0; i < 3; ++i) ioThreads_.emplace_back([this] { io_.run(); });
}

CP2P::~CP2P() {
    std::shared_ptr<Connection> closing;
    {
        std::lock_guard guard(lock_);
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        acceptor_.reset();
        closing = std::move(connection_);
        role_ = -1;
    }
    if (closing) {
        // Lines a script sent just before the program ended still leave, unless the peer has
        // stopped reading: the wait is bounded.
        auto flushed = std::make_shared<std::promise<void>>();
        std::future<void> done = flushed->get_future();
        queueWrite(PendingWrite{closing, {}, true, [flushed] { flushed->set_value(); }});
        done.wait_for(std::chrono::seconds(1));
        std::lock_guard guard(lock_);
        closeConnection(*closing);
    }
    work_.reset();
    io_.stop();
    for (std::thread& t : ioThreads_) t.join();
}

std::shared_ptr<CP2P::Connection> CP2P::replaceConnection() {
    // A live connection replaced without disconnect is gone all the same: its socket closes and
    // nothing it still has pending may act on the new one.
    if (connection_) closeConnection(*connection_);
    role_ = -1;
    connection_ = std::make_shared<Connection>(io_, ++generation_);
    return connection_;
}

void CP2P::closeConnection(Connection& c) {
    c.resolver.cancel(); // a name still being looked up ends with an error, acting on nothing
    boost::system::error_code ignored;
    if (c.socket.is_open()) {
        c.socket.shutdown(tcp::socket::shutdown_both, ignored);
        c.socket.close(ignored);
    }
}

namespace {
std::uint16_t checkedPort(const char* method, std::int32_t port) {
    if (port < 0 || port > 65535)
        throw std::invalid_argument(std::string(method) + ": port " + std::to_string(port) + " is outside 0 to 65535");
    return static_cast<std::uint16_t>(port);
}
} // namespace

std::uint64_t CP2P::keepResult(ResultHandler handler) {
    const std::uint64_t ticket = ++nextTicket_;
    main_->results.emplace(ticket, std::move(handler));
    return ticket;
}

void CP2P::report(std::uint64_t ticket, bool ok) {
    queueTask_([side = std::weak_ptr<MainSide>(main_), ticket, ok] {
        const auto s = side.lock();
        if (!s) return;
        const auto found = s->results.find(ticket);
        if (found == s->results.end()) return;
        const ResultHandler handler = std::move(found->second);
        s->results.erase(found);
        if (handler) handler(ok);
    });
}

void CP2P::startAccept(std::int32_t port, ResultHandler handler) {
    const std::uint16_t checked = checkedPort("startAccept", port);
    std::lock_guard guard(lock_);
    const std::shared_ptr<Connection> c = replaceConnection();
    followLink(c->generation);
    auto acceptor = std::make_shared<tcp::acceptor>(io_);
    boost::system::error_code ec;
    acceptor->open(tcp::v4(), ec);
    if (ec) throw boost::system::system_error(ec, "open");
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) throw boost::system::system_error(ec, "set_option");
    acceptor->bind(tcp::endpoint(asio::ip::address_v4::any(), checked), ec);
    if (ec) throw boost::system::system_error(ec, "bind");
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw boost::system::system_error(ec, "listen");
    if (acceptor_) acceptor_->close(ec); // its pending accept ends with false
    acceptor_ = acceptor;
    const std::uint64_t ticket = keepResult(std::move(handler));
    acceptor->async_accept(io_, [this, c, acceptor, ticket](const boost::system::error_code& error, tcp::socket peer) {
        std::lock_guard guard(lock_);
        // One peer only: this acceptor has done its work either way.
        if (acceptor_ == acceptor) {
            boost::system::error_code ignored;
            acceptor_->close(ignored);
            acceptor_.reset();
        }
        if (error || connection_ != c) {
            boost::system::error_code ignored;
            peer.close(ignored);
            report(ticket, false);
            return;
        }
        c->socket = std::move(peer);
        connected(c, 0, ticket);
    });
}

void CP2P::stopAccept() {
    std::lock_guard guard(lock_);
    if (!acceptor_) return;
    boost::system::error_code ignored;
    acceptor_->close(ignored);
    acceptor_.reset();
}

void CP2P::connect(const std::string& address, std::int32_t port, ResultHandler handler) {
    const std::uint16_t checked = checkedPort("connect", port);
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec && !isHostName(address))
        throw std::invalid_argument("connect: \"" + address + "\" is neither a numeric IPv4 or IPv6 address nor a host name");
    std::lock_guard guard(lock_);
    const std::shared_ptr<Connection> c = replaceConnection();
    followLink(c->generation);
    const std::uint64_t ticket = keepResult(std::move(handler));
    auto done = [this, c, ticket](const boost::system::error_code& error) {
        std::lock_guard guard(lock_);
        if (error || connection_ != c) {
            report(ticket, false);
            return;
        }
        connected(c, 1, ticket);
    };
    if (!ec) {
        c->socket.async_connect(tcp::endpoint(ip, checked), std::move(done));
        return;
    }
    // A name is looked up on the resolver's own thread, so no frame ever waits for it; the
    // addresses it gives are tried in turn.
    c->resolver.async_resolve(address, std::to_string(checked), tcp::resolver::numeric_service,
                              [this, c, done = std::move(done)](const boost::system::error_code& error,
                                                                const tcp::resolver::results_type& found) mutable {
                                  {
                                      std::lock_guard guard(lock_);
                                      if (!error && connection_ == c) {
                                          asio::async_connect(c->socket, found,
                                                              [done = std::move(done)](const boost::system::error_code& e,
                                                                                       const tcp::endpoint&) { done(e); });
                                          return;
                                      }
                                  }
                                  done(error ? error : asio::error::operation_aborted);
                              });
}

bool CP2P::isHostName(std::string_view name) {
    // Letters, digits, hyphens and dots, at most 253 bytes, labels of 1 to 63 bytes, the last
    // not all digits, one final dot allowed: what a resolver takes for a name. Anything else (a
    // port glued on, spaces, a mistyped numeric address such as 127.0.0.1.5) is a mistake to
    // report at once.
    if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::size_t label = 0;
    bool digitsOnly = true;
    for (const char ch : name) {
        if (ch == '.') {
            if (label == 0) return false;
            label = 0;
            digitsOnly = true;
            continue;
        }
        const bool digit = ch >= '0' && ch <= '9';
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!digit && !letter && ch != '-') return false;
        digitsOnly = digitsOnly && digit;
        if (++label > 63) return false;
    }
    return label > 0 && !digitsOnly;
}

// Under lock_, on an I/O thread: the connection `c` is current and its socket is connected.
void CP2P::connected(std::shared_ptr<Connection> c, std::int32_t role, std::uint64_t ticket) {
    boost::system::error_code ignored;
    c->socket.set_option(tcp::no_delay(true), ignored);
    c->role = role;
    role_ = role;
    report(ticket, true);
    readNext(std::move(c));
}

// Under lock_.
void CP2P::readNext(std::shared_ptr<Connection> c) {
    c->socket.async_read_some(
        asio::buffer(c->chunk),
        asio::bind_executor(readStrand_, [this, c](const boost::system::error_code& error, std::size_t size) {
            if (error) {
                dropConnection(c->generation);
                return;
            }
            std::vector<std::string> lines;
            const bool fits = c->lines.append(c->chunk.data(), size, lines);
            for (const std::string& line : lines) received(c, line);
            if (!fits) {
                // A line longer than any real one: the peer is broken or hostile.
                dropConnection(c->generation);
                return;
            }
            std::lock_guard guard(lock_);
            if (connection_ == c) readNext(c);
        }));
}

// On the read strand.
void CP2P::received(const std::shared_ptr<Connection>& c, const std::string& line) {
    const net::Message message = net::parseLine(line);
    const std::uint64_t g = c->generation;
    const std::int32_t role = c->role;
    auto push = [this](const Event& e) { pushEvent(e); };
    if (const auto* text = std::get_if<net::TextMessage>(&message)) {
        // The handler is looked up when the task runs: the one set then is the one called.
        queueTask_([side = std::weak_ptr<MainSide>(main_), text = text->text] {
            const auto s = side.lock();
            if (s && s->recvHandler) {
                const TextHandler handler = s->recvHandler; // it may replace itself
                handler(text);
            }
        });
    } else if (const auto* keys = std::get_if<net::KeysMessage>(&message)) {
        push(Event{Event::Keys, g, role, keys->keys, keys->slot, 0, 0});
    } else if (const auto* start = std::get_if<net::StartSyncMessage>(&message)) {
        // The reply is queued before this side can start: its first key line, sent once the main
        // thread sees the reset, then always follows "ok_sync" on the wire. It names the mode
        // this side starts, the one asked for.
        sendMessage(net::okSyncLine(start->rollback));
        push(Event{Event::Reset, g, role, start->rollback, 0, 0, 0});
    } else if (const auto* ok = std::get_if<net::OkSyncMessage>(&message)) {
        push(Event{Event::Reset, g, role, ok->rollback, 0, 0, 0});
    } else if (const auto* hash = std::get_if<net::HashMessage>(&message)) {
        push(Event{Event::Hash, g, role, 0, 0, hash->frame, hash->hash});
    } else if (const auto* input = std::get_if<net::InputMessage>(&message)) {
        push(Event{Event::Input, g, role, input->keys, 0, input->frame, 0});
    }
}

void CP2P::pushEvent(const Event& e) {
    {
        std::lock_guard guard(eventLock_);
        events_.push_back(e);
    }
    signalArrival();
}

void CP2P::signalArrival() {
    {
        std::lock_guard guard(arrivalLock_);
        ++arrivals_;
    }
    arrival_.notify_all();
}

void CP2P::dropConnection(std::uint64_t generation) {
    {
        std::lock_guard guard(lock_);
        if (!connection_ || connection_->generation != generation) return;
        closeConnection(*connection_);
        connection_.reset();
        role_ = -1;
    }
    // Behind the lines that arrived before it: a frame waiting for this peer takes the words that
    // are there, or stops waiting.
    pushEvent(Event{Event::Ended, generation, -1, 0, 0, 0, 0});
    // The receive handler is cleared on the main thread, after the messages that arrived before
    // the connection ended, unless a script has set a new one meanwhile.
    queueTask_([side = std::weak_ptr<MainSide>(main_), changes = main_->handlerChanges.load()] {
        const auto s = side.lock();
        if (s && s->handlerChanges.load() == changes) s->recvHandler = nullptr;
    });
}

void CP2P::disconnect() {
    std::shared_ptr<Connection> closing;
    bool live = false;
    {
        std::lock_guard guard(lock_);
        live = role_.exchange(-1) != -1;
        closing = std::move(connection_);
        // Without a live connection there is nothing to flush: a pending connect ends now.
        if (closing && !live) closeConnection(*closing);
    }
    // Lines sent before the disconnect still leave, then the socket is shut down.
    if (closing && live) queueWrite(PendingWrite{closing, {}, true, {}});
    followLink(0);
    main_->recvHandler = nullptr;
    ++main_->handlerChanges;
}

void CP2P::startKeySync(std::int32_t rollback) {
    if (rollback < 0 || rollback > net::kMaxRollback)
        throw std::invalid_argument("startKeySync: rollback " + std::to_string(rollback) + " is outside 0 to " +
                                    std::to_string(net::kMaxRollback));
    sendMessage(net::startSyncLine(rollback));
}

void CP2P::stopKeySync() { keySync_ = false; }

void CP2P::followLink(std::uint64_t generation) {
    linkGeneration_ = generation;
    linkEnded_ = false;
    keySync_ = false;
}

void CP2P::sendString(const std::string& text) { sendMessage(net::textLine(text)); }

void CP2P::setRecvHandler(TextHandler handler) {
    main_->recvHandler = std::move(handler);
    ++main_->handlerChanges;
}

std::uint16_t CP2P::localPort() const {
    std::lock_guard guard(lock_);
    boost::system::error_code ec;
    if (!acceptor_) return 0;
    const tcp::endpoint local = acceptor_->local_endpoint(ec);
    return ec ? 0 : local.port();
}

void CP2P::sendMessage(std::string line) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard guard(lock_);
        if (!connection_ || role_.load() == -1) return;
        c = connection_;
    }
    queueWrite(PendingWrite{std::move(c), std::move(line), false, {}});
}

void CP2P::queueWrite(PendingWrite write) {
    asio::post(writeStrand_, [this, write = std::move(write)]() mutable {
        writes_.push_back(std::move(write));
        if (!writing_) writeNext();
    });
}

// On writeStrand_: one write at a time, in the order the lines were sent, so lines never mix.
void CP2P::writeNext() {
    std::lock_guard guard(lock_);
    for (;;) {
        writing_ = !writes_.empty();
        if (!writing_) return;
        PendingWrite& front = writes_.front();
        if (front.close) {
            closeConnection(*front.connection);
            if (front.closed) front.closed();
        }
        if (front.close || !front.connection->socket.is_open()) {
            writes_.pop_front(); // done, or lines for a connection that has ended
            continue;
        }
        const std::shared_ptr<Connection> c = front.connection;
        asio::async_write(c->socket, asio::buffer(front.line),
                          asio::bind_executor(writeStrand_, [this, c](const boost::system::error_code& error, std::size_t) {
                              writes_.pop_front();
                              if (error) dropConnection(c->generation);
                              writeNext();
                          }));
        return;
    }
}

void CP2P::pumpEvents() {
    std::deque<Event> arrived;
    {
        std::lock_guard guard(eventLock_);
        arrived.swap(events_);
    }
    for (const Event& e : arrived) {
        if (e.generation != linkGeneration_) continue; // from a connection this side has left
        switch (e.kind) {
        case Event::Reset:
            ring_.reset();
            rollbackDepth_ = e.keys;
            if (rollbackDepth_ > 0) rollbackInputs_.reset(rollbackDepth_);
            keySync_ = true;
            keySyncRole_ = e.role;
            linkEnded_ = false;
            syncFrame_ = 0;
            desync_.reset();
            break;
        case Event::Keys:
            ring_.receive(e.slot, e.keys); // slots outside 0 to 7 are dropped
            break;
        case Event::Hash:
            if (desync_.remote(e.frame, e.hash)) noteDesync(e.frame);
            break;
        case Event::Ended:
            linkGeneration_ = 0;
            linkEnded_ = keySync_;
            break;
        case Event::Input:
            // Rollback words: the lockstep ignores them, as an older engine does.
            if (!keySync_ || rollbackDepth_ == 0 || rollbackInputs_.receive(e.frame, e.keys)) break;
            // Out of order, or further ahead than a peer keeping to the window can be: the peer
            // is broken or hostile, and the game cannot go on in step with it.
            diag::warn("", "netplay: the peer sent input for frame {} while frame {} was due; the link is closed",
                       {std::to_string(e.frame), std::to_string(rollbackInputs_.peerKnown() + 1)});
            dropConnection(e.generation);
            linkGeneration_ = 0; // nothing more of it, as at its end
            linkEnded_ = keySync_;
            break;
        }
    }
}

void CP2P::sendKeys(std::int32_t keys, std::int32_t slot) { sendMessage(net::keysLine(keys, slot)); }

bool CP2P::takeKeys(std::int32_t& local, std::int32_t& remote) {
    pumpEvents();
    const auto pair = ring_.take();
    if (!pair) return false;
    local = pair->local;
    remote = pair->remote;
    return true;
}

std::uint64_t CP2P::arrivalsSeen() {
    std::lock_guard guard(arrivalLock_);
    return arrivals_;
}

bool CP2P::waitForArrival(std::uint64_t seen, const WaitPump& pump) {
    {
        // Poll every millisecond, or at once when a line arrives.
        std::unique_lock guard(arrivalLock_);
        arrival_.wait_for(guard, std::chrono::milliseconds(1), [&] { return arrivals_ != seen; });
    }
    return !pump || pump();
}

void CP2P::prepareFrame(const WaitPump& pump) {
    pumpEvents();
    while (rollback() > 0 && !rollbackInputs_.mayRun() && !linkEnded_) {
        const std::uint64_t seen = arrivalsSeen();
        pumpEvents();
        if (rollbackInputs_.mayRun() || linkEnded_) break;
        if (!waitForArrival(seen, pump)) break;
    }
}

std::array<std::int32_t, 2> CP2P::rerunWords(std::int64_t frame) {
    const net::RollbackInputs::Pair pair = rollbackInputs_.wordsFor(frame);
    std::array<std::int32_t, 2> words{};
    words[keySyncRole_] = pair.local;
    words[1 - keySyncRole_] = pair.remote;
    return words;
}

void CP2P::rerunFrame(std::int64_t frame) { rollbackInputs_.ranFrame(frame, stateHash_ ? stateHash_() : 0); }

void CP2P::rerunDone() {
    rollbackInputs_.rerunDone();
    sendConfirmedHashes();
}

void CP2P::sendConfirmedHashes() {
    // Once the peer has gone, the game may see it (isConnection) in frames run again: what they
    // give is compared with nothing, as in the lockstep.
    if (!isConnection() || linkEnded_) return;
    rollbackInputs_.takeConfirmed([this](std::int64_t frame, std::uint64_t hash) {
        if (!stateHash_) return;
        sendMessage(net::hashLine(frame, hash));
        if (desync_.local(frame, hash)) noteDesync(frame);
        if (confirmedSink_) confirmedSink_(frame, hash);
    });
}

std::optional<std::array<std::int32_t, 2>> CP2P::exchangeWords(std::int32_t localWord, const WaitPump& pump) {
    frameExchanged_ = false;
    pumpEvents();
    if (!keySync_) return std::nullopt;
    if (rollbackDepth_ > 0) {
        prepareFrame(pump); // in case the caller did not
        if (linkEnded_ && rollbackInputs_.present() > rollbackInputs_.peerKnown()) {
            // The peer has gone and its word for this frame never came: from here on, local play.
            keySync_ = false;
            return std::array<std::int32_t, 2>{0, 0};
        }
        const std::int64_t frame = rollbackInputs_.present();
        sendMessage(net::inputLine(rollbackInputs_.storeLocal(localWord), localWord));
        frameExchanged_ = true;
        syncFrame_ = frame;
        return rerunWords(frame);
    }
    const int slot = ring_.sendSlot();
    ring_.storeLocal(slot, localWord);
    sendKeys(localWord, slot);
    for (;;) {
        const std::uint64_t seen = arrivalsSeen();
        std::int32_t local = 0, remote = 0;
        if (takeKeys(local, remote)) {
            // The host's keys are player 1 and the guest's player 2 on both machines.
            std::array<std::int32_t, 2> words{};
            words[keySyncRole_] = local;
            words[1 - keySyncRole_] = remote;
            frameExchanged_ = true;
            ++syncFrame_;
            return words;
        }
        if (linkEnded_) {
            // The peer has gone and its words for this frame never came: from here on, local play.
            keySync_ = false;
            break;
        }
        if (!waitForArrival(seen, pump)) break;
    }
    return std::array<std::int32_t, 2>{0, 0};
}

void CP2P::endFrame() {
    if (!frameExchanged_) return;
    frameExchanged_ = false;
    if (rollbackDepth_ > 0) {
        // Rollback: the frame may have run on a prediction; its hash is kept until it is confirmed.
        rollbackInputs_.ranFrame(syncFrame_, stateHash_ ? stateHash_() : 0);
        sendConfirmedHashes();
        return;
    }
    // A frame that ends after the connection did still ran on the peer's words, but the game
    // could see the peer gone (isConnection) and act on it, as a game does at the end of a
    // match: its hash is compared with nothing. The frames before were seen alike by both.
    if (!stateHash_ || !isConnection()) return;
    const std::uint64_t hash = stateHash_();
    sendMessage(net::hashLine(syncFrame_, hash));
    if (desync_.local(syncFrame_, hash)) noteDesync(syncFrame_);
}

void CP2P::noteDesync(std::int64_t frame) {
    std::printf("desync: first differing frame %lld\n", static_cast<long long>(frame));
    std::fflush(stdout);
}
