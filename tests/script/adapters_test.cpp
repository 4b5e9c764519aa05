// The operating-system adapters the engine hands to the script language.
#include "script/Adapters.h"
#include "script/XtalHost.h"

#include "GameFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The script literal holds escapes for CR LF and LF; output must carry exactly those bytes, and
// the backslash trail byte must not be read as the start of an escape.
TEST(Adapters, ScriptOutputIsByteExact) {
    CXtalHost::instance();
    // Shift-JIS text whose trail byte is a backslash (0x5C), a CR LF and a lone LF.
    const xtal::Value code = xtal::compileBytes("print(\"\x83\x5C\\r\\n\\n\");", "bytes.xtal");
    ::testing::internal::CaptureStdout();
    xtal::runToplevel(code);
    // false here means the script ran without a pending error.
    EXPECT_FALSE(CXtalHost::reportPendingError());
    EXPECT_EQ(std::string("\x83\x5C\r\n\n"), ::testing::internal::GetCapturedStdout());
}

TEST(Adapters, ShiftJisLeadBytes) {
    ShiftJisCharacters characters;
    const struct { unsigned char byte; int length; } kCases[] = {
        {0x00, 1}, {'A', 1}, {0x80, 1}, {0x81, 2}, {0x9F, 2}, {0xA0, 1}, {0xDF, 1}, {0xE0, 2}, {0xFC, 2}, {0xFD, 1}};
    for (const auto& c : kCases) EXPECT_EQ(c.length, characters.characterLength(c.byte)) << int(c.byte);
}

TEST(Adapters, FilesReadLikeStandardBufferedIo) {
    GameFolder folder;
    folder.write("a.txt", "xyz");
    folder.write("sub/b.txt", "");
    DiskFiles files;
    const std::string a = (folder.path() / "a.txt").string();

    // The file holds xyz, so the first byte read is x, one before y.
    auto stream = files.open(a, "r");
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->atEnd());
    char first = 0;
    EXPECT_EQ(1u, stream->read(&first, 1));
    EXPECT_EQ('y' - 1, first) << "the end test must not consume a byte";
    EXPECT_EQ(3u, stream->size());
    // After reading one byte the position is 1, and asking for the size must leave it there.
    EXPECT_EQ(1u, stream->position()) << "size returns to where it was";
    stream->seek(3);
    EXPECT_TRUE(stream->atEnd());

    EXPECT_FALSE(files.open((folder.path() / "missing.txt").string(), "r"));
    EXPECT_FALSE(files.open((folder.path() / "sub").string(), "r")) << "a folder is no file";
    EXPECT_TRUE(files.isDirectory((folder.path() / "sub").string()));
    EXPECT_FALSE(files.isDirectory(a));

    // The listing has no set order, so it is sorted before comparing.
    auto names = files.listDirectory(folder.path().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "sub"}), names);

    // utimbuf holds access time, then modification time; lastWriteTime must return the second
    // value, and -1 for a file that does not exist.
    const utimbuf times{1000000000, 1234567890};
    ASSERT_EQ(0, utime(a.c_str(), &times));
    EXPECT_EQ(1234567890, files.lastWriteTime(a));
    EXPECT_EQ(-1, files.lastWriteTime((folder.path() / "missing.txt").string()));
}

// Two workers each add 10000 to one counter while holding the mutex twice; the total only reaches
// 20000 if no increment is lost and the nested lock does not block.
TEST(Adapters, ThreadsMutexesAndAutoResetEvents) {
    SystemThreads threads;
    struct Worker {
        SystemThreads* threads;
        void* mutex;
        int* counter;
        void* started = nullptr;
        void* go = nullptr;
    };
    int counter = 0;
    void* mutex = threads.createMutex();
    Worker workers[2] = {{&threads, mutex, &counter}, {&threads, mutex, &counter}};
    void* handles[2];
    for (int i = 0; i < 2; ++i) {
        workers[i].started = threads.createEvent();
        workers[i].go = threads.createEvent();
        // Each worker signals started and then waits on go, so the main thread releases both only
        // once each has begun running.
        handles[i] = threads.startThread(
            [](void* argument) {
                auto* w = static_cast<Worker*>(argument);
                w->threads->signalEvent(w->started);
                w->threads->waitEvent(w->go);
                for (int n = 0; n < 10000; ++n) {
                    w->threads->lockMutex(w->mutex);
                    w->threads->lockMutex(w->mutex); // critical sections are re-entrant
                    ++*w->counter;
                    w->threads->unlockMutex(w->mutex);
                    w->threads->unlockMutex(w->mutex);
                }
            },
            &workers[i]);
    }
    for (auto& w : workers) {
        threads.waitEvent(w.started);
        threads.signalEvent(w.go); // a signal given before the wait is kept for it
    }
    for (void* handle : handles) {
        threads.joinThread(handle);
        threads.closeThread(handle);
    }
    // Both threads have been joined, so the counter can be read without the mutex.
    EXPECT_EQ(20000, counter);

    // Auto-reset: one signal releases one wait, then the event is unsignalled again.
    void* event = threads.createEvent();
    // Signalling and then waiting on the same event uses up the signal, leaving the event
    // unsignalled before the waiter starts.
    threads.signalEvent(event);
    threads.waitEvent(event);
    struct Waiter {
        SystemThreads* threads;
        void* event;
        std::atomic<bool> released{false};
    } waiting{&threads, event};
    void* waiter = threads.startThread(
        [](void* argument) {
            auto* w = static_cast<Waiter*>(argument);
            w->threads->waitEvent(w->event);
            w->released.store(true);
        },
        &waiting);
    // After 50 milliseconds the waiter must still be blocked, since no signal is left for it.
    threads.sleepSeconds(0.05f);
    EXPECT_FALSE(waiting.released.load()) << "the first wait consumed the only signal";
    threads.signalEvent(event);
    threads.joinThread(waiter);
    threads.closeThread(waiter);
    EXPECT_TRUE(waiting.released.load());

    // Each event and the mutex are closed only after both threads have been joined.
    for (auto& w : workers) {
        threads.closeEvent(w.started);
        threads.closeEvent(w.go);
    }
    threads.closeEvent(event);
    threads.deleteMutex(mutex);
}

} // namespace
