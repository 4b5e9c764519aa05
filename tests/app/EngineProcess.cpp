/*
 * Starts the built engine as a child process with posix_spawn. Its standard input comes from
 * /dev/null, and its output and errors go into files named after the game folder. The pid is held
 * until wait reaps the child: wait polls without blocking until the child ends or the deadline
 * passes, then stores the exit code in shell form. kill and signal act only while a pid is held.
 * The destructor kills and reaps a child it still holds, then deletes both output files. freePort
 * asks the system for a loopback port that is unused at that moment.
 */
#include "EngineProcess.h"

#include "EngineRun.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

} // namespace

EngineProcess::EngineProcess(const GameFolder& game, const std::vector<std::string>& args) {
    // The counter gives each process started in this test binary its own file names, so two
    // engines on one game folder never write into the same files.
    static int counter = 0;
    const std::string base = game.path().string() + "." + std::to_string(++counter);
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    std::vector<std::string> argv{enginePath(), "--headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(game.path().string());
    std::vector<char*> pointers;
    // These pointers point into the strings of argv, which stays alive until posix_spawn has
    // returned.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When the spawn fails, pid_ stays -1. wait then returns the stored -1, and the destructor
    // skips kill and wait.
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

EngineProcess::~EngineProcess() {
    if (pid_ != -1) {
        kill();
        wait();
    }
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

int EngineProcess::wait(int seconds) {
    if (pid_ == -1) return exitCode_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once, so the deadline is checked every 5 ms instead of blocking on a
        // child that hangs.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid_, SIGKILL);
            // The blocking waitpid after SIGKILL reaps the killed child and fills status for the
            // exit code below.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    // This is the shell's convention: a normal exit gives 0 to 255, and a signal gives 128 plus
    // its number, so SIGKILL (9) reads 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

void EngineProcess::kill() { signal(SIGKILL); }

void EngineProcess::signal(int number) {
    if (pid_ != -1) ::kill(pid_, number);
}

std::string EngineProcess::out() const { return readAll(outPath_); }
std::string EngineProcess::err() const { return readAll(errPath_); }

int freePort() {
    boost::asio::io_context io;
    // Binding to port 0 lets the system pick a free port. The acceptor closes when the function
    // returns, so the port is free again but is not held for the caller.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}
