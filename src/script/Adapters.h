// Adapters: what the script language asks of the operating system, as the engine supplies it:
// standard streams (byte-exact, or converted to UTF-8 for a UTF-8 terminal), threads, buffered file I/O and Shift-JIS characters.
#pragma once

#include "xtal/Xtal.h"

class StandardStreams final : public xtal::StreamAdapter {
public:
    std::size_t readInput(void* buffer, std::size_t size) override;
    void writeOutput(const void* data, std::size_t size) override;
    void writeError(const void* data, std::size_t size) override;
    void flushOutput() override;
};

class SystemThreads final : public xtal::ThreadAdapter {
public:
    void* startThread(void (*entry)(void*), void* argument) override;
    void joinThread(void* thread) override;
    void closeThread(void* thread) override;
    void* createMutex() override;
    void lockMutex(void* mutex) override;
    void unlockMutex(void* mutex) override;
    void deleteMutex(void* mutex) override;
    void* createEvent() override;
    void signalEvent(void* event) override;
    void waitEvent(void* event) override;
    void closeEvent(void* event) override;
    void yieldThread() override;
    void sleepSeconds(float seconds) override;
};

class DiskFiles final : public xtal::FileSystemAdapter {
public:
    std::unique_ptr<xtal::FileStream> open(std::string_view path, std::string_view mode) override;
    std::vector<std::string> listDirectory(std::string_view path) override;
    bool isDirectory(std::string_view path) override;
    std::int64_t lastWriteTime(std::string_view path) override;
};

// Shift-JIS (code page 932): 0x81-0x9F and 0xE0-0xFC start a two-byte character.
class ShiftJisCharacters final : public xtal::CharCodeAdapter {
public:
    int characterLength(unsigned char lead) override;
};
