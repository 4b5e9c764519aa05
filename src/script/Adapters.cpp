#include "script/Adapters.h"

#include "platform/File.h"
#include "platform/Text.h"
#include "util/Replay.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

// --- Standard streams: the process's own, through stdio so that script output and the engine's
// error lines (also written with stdio) keep their order. Script text is Shift-JIS; it reaches
// the terminal in the output encoding (platform/Text.h).

namespace {
void writeStream(std::FILE* stream, const void* data, std::size_t size) {
    const std::string text = platform::outputText({static_cast<const char*>(data), size});
    std::fwrite(text.data(), 1, text.size(), stream);
}
} // namespace

std::size_t StandardStreams::readInput(void* buffer, std::size_t size) { return std::fread(buffer, 1, size, stdin); }
void StandardStreams::writeOutput(const void* data, std::size_t size) {
    if (!replay::active()) writeStream(stdout, data, size); // written when the frame first ran
}
void StandardStreams::writeError(const void* data, std::size_t size) {
    if (replay::active()) return;
    writeStream(stderr, data, size);
    std::fflush(stderr);
}
void StandardStreams::flushOutput() { std::fflush(stdout); }

// --- Threads.

namespace {

struct AutoResetEvent {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

} // namespace

void* SystemThreads::startThread(void (*entry)(void*), void* argument) {
    return new std::thread(entry, argument);
}
void SystemThreads::joinThread(void* thread) {
    auto* t = static_cast<std::thread*>(thread);
    if (t->joinable()) t->join();
}
void SystemThreads::closeThread(void* thread) {
    auto* t = static_cast<std::thread*>(thread);
    if (t->joinable()) t->detach(); // closing a handle does not stop the thread
    delete t;
}
void* SystemThreads::createMutex() { return new std::recursive_mutex; } // re-entrant, as critical sections are
void SystemThreads::lockMutex(void* mutex) { static_cast<std::recursive_mutex*>(mutex)->lock(); }
void SystemThreads::unlockMutex(void* mutex) { static_cast<std::recursive_mutex*>(mutex)->unlock(); }
void SystemThreads::deleteMutex(void* mutex) { delete static_cast<std::recursive_mutex*>(mutex); }
void* SystemThreads::createEvent() { return new AutoResetEvent; }
void SystemThreads::signalEvent(void* event) {
    auto* e = static_cast<AutoResetEvent*>(event);
    {
        std::lock_guard lock(e->mutex);
        e->set = true;
    }
    e->signalled.notify_one();
}
void SystemThreads::waitEvent(void* event) {
    auto* e = static_cast<AutoResetEvent*>(event);
    std::unique_lock lock(e->mutex);
    e->signalled.wait(lock, [e] { return e->set; });
    e->set = false; // auto-reset: one wait consumes one signal
}
void SystemThreads::closeEvent(void* event) { delete static_cast<AutoResetEvent*>(event); }
void SystemThreads::yieldThread() { std::this_thread::yield(); }
void SystemThreads::sleepSeconds(float seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0f)));
}

// --- Files: standard buffered I/O.

namespace {

class StdioStream final : public xtal::FileStream {
public:
    explicit StdioStream(std::FILE* file) : file_(file) {}
    ~StdioStream() override { std::fclose(file_); }
    std::size_t read(void* buffer, std::size_t size) override { return std::fread(buffer, 1, size, file_); }
    std::size_t write(const void* data, std::size_t size) override { return std::fwrite(data, 1, size, file_); }
    void flush() override { std::fflush(file_); }
    void seek(std::uint64_t position) override { std::fseek(file_, static_cast<long>(position), SEEK_SET); }
    std::uint64_t position() override {
        const long at = std::ftell(file_);
        return at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }
    std::uint64_t size() override {
        const long at = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        const long end = std::ftell(file_);
        std::fseek(file_, at, SEEK_SET);
        return end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    bool atEnd() override {
        const int c = std::fgetc(file_);
        if (c == EOF) return true;
        std::ungetc(c, file_);
        return false;
    }

private:
    std::FILE* file_;
};

} // namespace

std::unique_ptr<xtal::FileStream> DiskFiles::open(std::string_view path, std::string_view mode) {
    const std::string name(path), how(mode);
    // A folder opens under Linux stdio but reads nothing; it is not a file for the language.
    if (std::filesystem::is_directory(name)) return nullptr;
    // Reading goes through the file rule: a FIFO or a device is no script, and neither is a
    // file over the size limit.
    const bool reading = how.find_first_of("wa+") == std::string::npos;
    std::FILE* file = reading ? platform::openDiskFile(name, platform::FileKind::Script) : std::fopen(name.c_str(), how.c_str());
    if (!file) return nullptr;
    return std::make_unique<StdioStream>(file);
}

std::vector<std::string> DiskFiles::listDirectory(std::string_view path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::string(path), error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

bool DiskFiles::isDirectory(std::string_view path) {
    std::error_code error;
    return std::filesystem::is_directory(std::string(path), error);
}

std::int64_t DiskFiles::lastWriteTime(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_mtime);
}

// --- Characters.

int ShiftJisCharacters::characterLength(unsigned char lead) { return platform::isSjisLeadByte(lead) ? 2 : 1; }
