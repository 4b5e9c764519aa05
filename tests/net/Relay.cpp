#include "Relay.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <random>
#include <string>

using boost::asio::ip::tcp;

Relay::Relay(std::uint16_t targetPort, std::chrono::milliseconds delay, std::chrono::milliseconds jitter)
    : acceptor_(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), targetPort_(targetPort),
      delay_(delay), jitter_(jitter) {
    port_ = acceptor_.local_endpoint().port();
    listening_ = acceptor_.native_handle();
    thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
    // The relay's thread owns the sockets; shutting the descriptors down wakes its blocking calls.
    ::shutdown(listening_, SHUT_RDWR);
    for (const auto& fd : linked_)
        if (const int d = fd.load(); d != -1) ::shutdown(d, SHUT_RDWR);
    thread_.join();
}

void Relay::run() {
    boost::system::error_code ec;
    auto a = std::make_unique<tcp::socket>(io_);
    acceptor_.accept(*a, ec);
    if (ec) return;
    auto b = std::make_unique<tcp::socket>(io_);
    // The target may not listen yet (an engine still starting): try again for a while.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        b->connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), targetPort_), ec);
        if (!ec || std::chrono::steady_clock::now() > end) break;
        b->close(ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ec) return;
    a->set_option(tcp::no_delay(true));
    b->set_option(tcp::no_delay(true));
    linked_[0] = a->native_handle();
    linked_[1] = b->native_handle();
    std::thread back([&] { pass(*b, *a); });
    pass(*a, *b);
    back.join();
}

// Reads lines from `from` and writes each to `to` once it is `delay_` old; ends, closing the
// other direction too, when `from` ends.
void Relay::pass(tcp::socket& from, tcp::socket& to) {
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::condition_variable ready;
    std::deque<std::pair<Clock::time_point, std::string>> queue;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(m);
            ready.wait(lock, [&] { return ended || !queue.empty(); });
            if (queue.empty()) break;
            auto [due, line] = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(due);
            boost::system::error_code ec;
            boost::asio::write(to, boost::asio::buffer(line), ec);
            if (ec) break;
            ++lines_;
        }
        boost::system::error_code ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
    });
    boost::asio::streambuf buffer;
    boost::system::error_code ec;
    std::mt19937 random(static_cast<unsigned>(from.native_handle())); // fixed per run, differs per way
    Clock::time_point lastDue{};
    while (!ec) {
        const std::size_t n = boost::asio::read_until(from, buffer, '\n', ec);
        if (ec) break;
        std::string line(n, '\0');
        buffer.sgetn(line.data(), static_cast<std::streamsize>(n));
        auto due = Clock::now() + delay_;
        if (jitter_.count() > 0) due += std::chrono::milliseconds(random() % (jitter_.count() + 1));
        due = std::max(due, lastDue); // a stream keeps its order: a line never overtakes the one before
        lastDue = due;
        std::lock_guard lock(m);
        queue.emplace_back(due, std::move(line));
        ready.notify_one();
    }
    {
        std::lock_guard lock(m);
        ended = true;
        ready.notify_one();
    }
    writer.join();
}
