// Test fixture: a relay on loopback that sits between two peers and passes every line on after a
// set delay (plus, optionally, a random jitter of up to `jitter` more), in order, in both
// directions: two engines linked through it play as if that far apart.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class Relay {
public:
    // Listens on a free port now; the first peer that connects is linked to `targetPort` (tried
    // until something listens there, for up to 20 s).
    Relay(std::uint16_t targetPort, std::chrono::milliseconds delay,
          std::chrono::milliseconds jitter = std::chrono::milliseconds(0));
    ~Relay();
    std::uint16_t port() const { return port_; }
    std::uint64_t linesPassed() const { return lines_.load(); }

private:
    void run();
    void pass(boost::asio::ip::tcp::socket& from, boost::asio::ip::tcp::socket& to);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t targetPort_;
    std::chrono::milliseconds delay_, jitter_;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> lines_{0};
    int listening_ = -1;
    std::atomic<int> linked_[2] = {-1, -1};
    std::thread thread_;
};
