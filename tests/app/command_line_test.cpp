// The command line: options into run options, and every mistake reported with exit code 2.
#include "app/CommandLine.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Puts "kestav" in front as argv[0]. The c_str pointers stay valid because args lives until
// parseCommandLine returns.
ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kestav");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The folder name includes the process id, so test binaries running at once do not share it.
// Errors while removing it are ignored.
struct ScratchFolder {
    ScratchFolder() {
        path = std::filesystem::temp_directory_path() / ("kestav-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        platform::configure(platform::RunOptions{}); // leave no scripted input behind
    }
    std::string write(const std::string& name, const std::string& text) const {
        // Returns the file's full path so the caller can pass it straight on as an option value.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
    std::filesystem::path path;
};

} // namespace

TEST(CommandLine, OptionsBecomeRunOptions) {
    ScratchFolder folder;
    std::string input = folder.write("in.txt", "1 +Z\n");
    const std::string recording = (folder.path / "rec.txt").string();
    // Mixes the separate-value and = forms of the options, with the game folder last.
    ParseResult r = parse({"--headless", "--realtime", "--frames", "600", "--input", input, "--screenshot", "10:a.png",
                           "--screenshot=600:out/b.png", "--record=" + recording, folder.path.string()});
    ASSERT_TRUE(r.run) << r.message;
    const platform::RunOptions& o = r.commandLine.options;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.realtime);
    EXPECT_EQ(o.frameLimit, 600);
    EXPECT_EQ(o.inputScript, input);
    EXPECT_EQ(o.inputRecording, recording);
    // The recording file exists after parsing alone, before any frame has run.
    EXPECT_TRUE(std::filesystem::exists(recording)) << "the recording is opened when the options are applied";
    ASSERT_EQ(o.screenshots.size(), 2u);
    // Relative to where the user started, not to the game folder the engine moves into.
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(o.screenshots[0], (std::pair<int, std::string>{10, cwd + "/a.png"}));
    EXPECT_EQ(o.screenshots[1], (std::pair<int, std::string>{600, cwd + "/out/b.png"}));
    EXPECT_EQ(r.commandLine.gameFolder, folder.path);

    // Options that shape frames land in commandLine.frame. The state-hash path is made absolute
    // against the current directory, like screenshots.
    ParseResult frame = parse({"--show-hitboxes", "--state-hash", "hashes.txt", "--sync-test=8"});
    ASSERT_TRUE(frame.run) << frame.message;
    EXPECT_TRUE(frame.commandLine.frame.showHitboxes);
    EXPECT_EQ(8, frame.commandLine.frame.syncTest);
    EXPECT_EQ(frame.commandLine.frame.stateHashPath, cwd + "/hashes.txt");
    // With no --text-output, textOutput stays empty.
    EXPECT_FALSE(frame.commandLine.textOutput) << "from the locale";
    EXPECT_EQ(parse({"--text-output=utf-8"}).commandLine.textOutput, platform::TextOutput::Utf8);
    EXPECT_EQ(parse({"--text-output", "sjis"}).commandLine.textOutput, platform::TextOutput::Sjis);

    // With no arguments the parse still runs, using every default.
    ParseResult none = parse({});
    ASSERT_TRUE(none.run);
    EXPECT_FALSE(none.commandLine.gameFolder) << "no folder: the executable's own";
    EXPECT_FALSE(none.commandLine.options.headless);
    EXPECT_EQ(none.commandLine.options.frameLimit, 0);
    EXPECT_FALSE(none.commandLine.frame.showHitboxes);
    EXPECT_TRUE(none.commandLine.frame.stateHashPath.empty());
    EXPECT_EQ(0, none.commandLine.frame.syncTest);
    EXPECT_FALSE(none.commandLine.options.realtime);
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
    ParseResult help = parse({"--help"});
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.message.find("usage: kestav [options] [GAME_DIR]"), std::string::npos);
    // --version wins even after a valid option. The message is exactly "kestav ", the version and
    // a newline.
    ParseResult version = parse({"--frames", "3", "--version"});
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.message, std::string("kestav ") + KESTAV_VERSION + "\n");
}

// Every case must stop the run with exit code 2 and a message containing its text. The text may be
// only part of the message.
TEST(CommandLine, MistakesNameWhatIsWrong) {
    ScratchFolder folder;
    std::string badInput = folder.write("bad.txt", "# fine\n1 +Z\n2 +JUMP\n");
    // The "no" subfolder is never created, so the recording file cannot be opened for writing.
    const struct { std::vector<std::string> args; std::string says; } kCases[] = {
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
        {{"--frames"}, "option --frames needs a value"},
        {{"--frames", "0"}, "--frames needs a frame number from 1, not '0'"},
        {{"--frames", "12x"}, "--frames needs a frame number from 1, not '12x'"},
        {{"--frames=-3"}, "--frames needs a frame number from 1, not '-3'"},
        {{"--headless=yes"}, "option --headless takes no value"},
        {{"--screenshot", "a.png"}, "--screenshot needs FRAME:FILE.png with a frame number from 1, not 'a.png'"},
        {{"--screenshot", "5:"}, "not '5:'"},
        {{"--screenshot", "x:a.png"}, "not 'x:a.png'"},
        {{"--input", ""}, "--input needs a file name"},
        {{"--state-hash"}, "option --state-hash needs a value"},
        {{"--state-hash="}, "--state-hash needs a file name"},
        {{"--show-hitboxes=1"}, "option --show-hitboxes takes no value"},
        {{"--sync-test", "0"}, "--sync-test needs a number of frames from 1 to 8, not '0'"},
        {{"--sync-test", "9"}, "--sync-test needs a number of frames from 1 to 8, not '9'"},
        {{"--sync-test"}, "option --sync-test needs a value"},
        {{"--text-output=UTF8"}, "--text-output needs utf-8 or sjis, not 'UTF8'"},
        {{"--input", badInput}, badInput + ":3: unknown key 'JUMP'"},
        {{"--input", (folder.path / "missing.txt").string()}, "missing.txt: cannot read the input file"},
        {{"--record"}, "option --record needs a value"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--record", (folder.path / "no" / "rec.txt").string()}, "rec.txt: cannot write the recording"},
        {{(folder.path / "nowhere").string()}, "is not a folder"},
        {{folder.path.string(), folder.path.string()}, "more than one game folder"},
    };
    for (const auto& c : kCases) {
        ParseResult r = parse(c.args);
        // EXPECT rather than ASSERT, so one failing case does not hide the cases after it.
        EXPECT_FALSE(r.run) << c.says;
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    }
}
