// The script host: loading by path, the file-layer path, library scripts and error reporting.
#include "app/ScriptClasses.h"
#include "script/XtalHost.h"

#include "GameFolder.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "util/Messages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

class Host : public ::testing::Test {
protected:
    // Configures a headless run before any script loads. The host is one process-wide instance
    // shared by all tests, so the code a previous test loaded is released first; otherwise
    // lastLoaded could report it.
    void SetUp() override {
        platform::RunOptions options;
        options.headless = true;
        platform::configure(options);
        host.releaseLastLoaded();
    }
    CXtalHost& host = CXtalHost::instance();
    GameFolder game;
    // Members are initialized in declaration order, so the game folder exists before this member
    // takes its path. Tests then use relative paths such as "data/a.xtal" for files in that
    // folder.
    WorkingDirectory inGame{game.path()};
};

// A death test's child leaves through exit(), past the fixture's destructor: the game folder the
// child made for itself goes when it exits.
void removeAtExit(const GameFolder& game) {
    // Static because the atexit handler is a captureless lambda and cannot capture the path. Each
    // call overwrites it, and parent_path removes the folder that holds the game folder, not only
    // the game folder itself.
    static std::filesystem::path folder;
    folder = game.path().parent_path();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

// Reads one named member of loaded code, such as a top-level "VALUE: 42", as an int.
std::int32_t intMember(xtal::Value code, const char* name) { return xtal::toInt(xtal::member(code, name)); }

TEST_F(Host, LoadsFromDiskAndRunsTheTopLevel) {
    // The script both defines VALUE as 6 * 7 = 42 and prints at top level. The test shows that
    // loading runs top-level statements and that top-level definitions become members of the
    // loaded code.
    game.write("data/a.xtal", "VALUE: 6 * 7;\n\"ran\".p;\n");
    ::testing::internal::CaptureStdout();
    host.loadFile("data/a.xtal");
    EXPECT_EQ("ran\n", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(42, intMember(host.lastLoaded(), "VALUE"));
    // A member the script never defined reads as undefined, not as an error.
    EXPECT_TRUE(xtal::member(host.lastLoaded(), "NOT_THERE").isUndefined());
}

TEST_F(Host, BytecodeLoadsByEitherPath) {
    // Compiled bytecode begins with the four bytes "xtal". The same file is then loaded by both
    // paths, with a release in between so the second check cannot pass on the first load's result.
    const std::string bytes = xtal::compileToBytecode("VALUE: 7;", "b.xtal");
    ASSERT_EQ("xtal", bytes.substr(0, 4));
    game.write("data/b.byte", bytes);
    host.loadFromDisk("data/b.byte");
    EXPECT_EQ(7, intMember(host.lastLoaded(), "VALUE"));
    host.releaseLastLoaded();
    host.loadFromFileLayer("data/b.byte");
    EXPECT_EQ(7, intMember(host.lastLoaded(), "VALUE"));
}

TEST_F(Host, FileLayerPath) {
    game.write("data/c.xtal", "VALUE: 3;");
    game.write("data/broken.xtal", "VALUE: ;;; (");
    host.loadFromFileLayer("data/c.xtal");
    const xtal::Value loaded = host.lastLoaded();
    EXPECT_EQ(3, intMember(loaded, "VALUE"));

    host.loadFromFileLayer("data/missing.xtal");
    // Raw bits are compared, so the very same code object must remain, not merely an equal value.
    EXPECT_EQ(loaded.bits(), host.lastLoaded().bits()) << "a missing file leaves the previous code";

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Unlike a missing file, a broken one clears lastLoaded to null, prints nothing on either
    // stream and leaves no exception pending.
    host.loadFromFileLayer("data/broken.xtal");
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(host.lastLoaded().isNull());
    EXPECT_FALSE(xtal::hasException()) << "the file layer reports nothing, and leaves nothing pending";
}

TEST_F(Host, AFolderIsReportedOnceInsteadOfRetriedForever) {
    game.write("data/xtal/x.xtal", "1;");
    ::testing::internal::CaptureStderr();
    // A folder given as a script path is reported on standard error and loads nothing.
    host.loadFile("data/xtal/");
    EXPECT_NE("", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(host.lastLoaded().isNull());
}

TEST_F(Host, WhatIsNoScriptFileIsRefusedAtOnceNeverReadOrWaitedFor) {
    // Each of these once blocked for ever (a FIFO), read without end (a device) or was offered
    // for a fix that no edit can make (all of them): a headless run then ended with code 1.
    game.write("data/scene/keep.txt", "");
    // mkfifo returns 0 on success; 0600 gives the owner read and write. Opening a FIFO for reading
    // with no writer would block.
    ASSERT_EQ(0, ::mkfifo((game.path() / "data/scene/fifo.xtal").c_str(), 0600));
    // Reading /dev/zero through this link never reaches an end.
    std::filesystem::create_symlink("/dev/zero", game.path() / "data/scene/zero.xtal");
    // Grows the empty file to 64 * 1024 * 1024 + 1 = 67,108,865 bytes, one byte past 64 MiB, then
    // gives it a script name.
    std::filesystem::resize_file(game.path() / "data/scene/keep.txt", 64 * 1024 * 1024 + 1);
    std::filesystem::rename(game.path() / "data/scene/keep.txt", game.path() / "data/scene/huge.xtal");
    for (const char* name : {"fifo", "zero", "huge"}) {
        const std::string path = std::string("data/scene/") + name + ".xtal";
        ::testing::internal::CaptureStderr();
        host.loadFile(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(host.lastLoaded().isNull()) << name;
        // A find result of 0 means the warning starts at the very first byte of standard error,
        // with the prefix followed by the path.
        EXPECT_EQ(0u, said.find("kestav: warning: " + path + ": ")) << said;
    }
}

TEST_F(Host, CompileErrorOnDiskEndsAHeadlessRunWithCode1) {
    // The child runs this test alone in a fresh process: a plain fork would copy a process whose
    // earlier tests started threads (sound, network), and the exit path's destructors would wait
    // for threads the child does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    game.write("data/bad.xtal", "x: (;\n");
    EXPECT_EXIT(
        {
            removeAtExit(game);
            host.loadFile("data/bad.xtal");
        },
        ::testing::ExitedWithCode(1),
                "Compile error. Fix the file, then close this box.: .*data/bad.xtal:1:XCE1001:Syntax error");
    // The second child switches to Japanese texts and UTF-8 output before loading, so the same
    // compile error must be reported in Japanese.
    EXPECT_EXIT(
        {
            removeAtExit(game);
            messages::setLanguage(messages::Language::Japanese);
            platform::setTextOutput(platform::TextOutput::Utf8);
            host.loadFile("data/bad.xtal");
        },
        ::testing::ExitedWithCode(1), "コンパイルエラー。閉じる前に修正してください。");
}

TEST_F(Host, RunTimeErrorsAreOneLineOnStandardOutput) {
    // The second line fails at run time: "before" is printed, "after" never is, and the error text
    // ends the output as one line.
    game.write("data/d.xtal", "\"before\".p;\nno_such_name_anywhere.p;\n\"after\".p;\n");
    ::testing::internal::CaptureStdout();
    host.loadFile("data/d.xtal");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("before\n"));
    EXPECT_NE(std::string::npos, out.find("no_such_name_anywhere")) << out;
    EXPECT_EQ(std::string::npos, out.find("after"));
    EXPECT_EQ('\n', out.back());
    EXPECT_FALSE(xtal::hasException());
    // The error was already printed and cleared, so nothing is left to report.
    EXPECT_FALSE(CXtalHost::reportPendingError());
}

TEST_F(Host, LibraryScripts) {
    const struct {
        const char* why;
        const char* define; // nullptr: no define.txt
        const char* output;
        std::size_t codes;
    } kCases[] = {
        {"CR LF lines in file order", "a.xtal\r\nb.xtal\r\n", "a\nb\n", 2},
        {"last line without a line end", "a.xtal\r\nb.xtal", "a\nb\n", 2},
        {"LF-only lines", "a.xtal\nb.xtal\n", "a\nb\n", 2},
        {"no define.txt", nullptr, "", 0},
        {"empty lines are skipped", "\r\na.xtal\r\n\r\n\r\nb.xtal\r\n", "a\nb\n", 2},
        {"the same file twice runs twice", "a.xtal\r\na.xtal\r\n", "a\na\n", 2},
        {"a missing file appends the previous code again", "a.xtal\r\nnone.xtal\r\n", "a\n", 2},
        {"a subfolder path", "sub/c.xtal\r\n", "c\n", 1},
    };
    game.write("data/xtal/a.xtal", "\"a\".p;");
    game.write("data/xtal/b.xtal", "\"b\".p;");
    game.write("data/xtal/sub/c.xtal", "\"c\".p;");
    // define.txt is removed at the start of every case so the nullptr case really has none. Each
    // case releases the last loaded code so a missing entry cannot repeat an earlier case's code.
    for (const auto& c : kCases) {
        std::filesystem::remove(game.path() / "data/xtal/define.txt");
        if (c.define) game.write("data/xtal/define.txt", c.define);
        host.releaseLastLoaded();
        ::testing::internal::CaptureStdout();
        host.loadLibraryScripts();
        EXPECT_EQ(c.output, ::testing::internal::GetCapturedStdout()) << c.why;
        // A missing entry still adds a code. In "a.xtal then none.xtal", "a" prints once but two
        // codes are kept, the second being a's again.
        EXPECT_EQ(c.codes, host.libraryCodes().size()) << c.why;
    }

    game.write("data/xtal/define.txt", "a.xtal\r\na.xtal\r\nnone.xtal\r\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    host.loadLibraryScripts();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("kestav: warning: data/xtal/define.txt: line 3: the library script none.xtal does not exist\n",
              ::testing::internal::GetCapturedStderr());
    const auto& codes = host.libraryCodes();
    ASSERT_EQ(3u, codes.size());
    // Loading a.xtal twice compiles two distinct objects. The missing third entry repeats the
    // second one's code, so codes[2] equals codes[1].
    EXPECT_NE(codes[0].get().bits(), codes[1].get().bits()) << "each load compiles a distinct code object";
    EXPECT_EQ(codes[1].get().bits(), codes[2].get().bits());
}

TEST_F(Host, LibraryScriptDefinitionsAreGlobal) {
    // A global:: definition in a library script is visible by bare name to a script loaded
    // afterwards.
    game.write("data/xtal/lib.xtal", "global::lib_answer: fun() { return 41 + 1; }");
    game.write("data/xtal/define.txt", "lib.xtal\r\n");
    game.write("data/user.xtal", "ANSWER: lib_answer();");
    host.loadLibraryScripts();
    host.loadFile("data/user.xtal");
    EXPECT_EQ(42, intMember(host.lastLoaded(), "ANSWER"));
}

} // namespace
