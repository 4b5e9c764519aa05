// app/CommandLine.cpp: parsing of the options; every mistake names the option or file it is about.
#include "app/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace {

// Exit code of every failed parse, both a bad argument and an error that platform::configure
// reports about the run options.
constexpr int kBadCommandLine = 2;

// Returned as the message of --help and -h with exit code 0, so print() sends it to standard
// output.
const char* const kUsage =
    "usage: kestav [options] [GAME_DIR]\n"
    "Runs the game in GAME_DIR (the folder holding data/ and config.dat), or without it the\n"
    "game beside the executable.\n"
    "\n"
    "  --headless              no window and no audio device; the picture goes to the back\n"
    "                          buffer only, sound to a silent mixer, message boxes to stderr\n"
    "  --frames N              end normally (exit code 0) right after frame N is shown\n"
    "  --realtime              with --headless, pace the frames at 60 per second like a window\n"
    "  --input FILE            scripted keyboard and pad input instead of the real devices:\n"
    "                          lines \"FRAME +KEY\" or \"FRAME -KEY\", '#' starts a comment\n"
    "  --record FILE           write the keyboard and pad input the engine reads to FILE, in\n"
    "                          the --input format, so that --input FILE replays the run\n"
    "  --screenshot N:FILE.png write frame N's picture to FILE.png (repeatable)\n"
    "  --show-hitboxes         draw every active hit area over the frame (screenshots too)\n"
    "  --state-hash FILE       after each frame write \"FRAME HASH\" (the simulation state) to FILE\n"
    "  --sync-test N           after every frame, restore the state of N frames before (1 to 8),\n"
    "                          run those frames again and compare; the first difference ends\n"
    "                          the run with exit code 3, naming the frame and what differs\n"
    "  --profile               at exit, print the mean CPU time per frame of scripts, actors,\n"
    "                          map drawing and other drawing on stderr\n"
    "  --text-output=utf-8|sjis  the encoding of what the engine prints (script output, errors,\n"
    "                          warnings); by default UTF-8 when the locale's is, else the\n"
    "                          game's Shift-JIS bytes as they are\n"
    "  --debug                 debug keys: F1 pause, F2 next frame, F3 hit areas, F4 frame-time\n"
    "                          graph, F5 reload everything, F6 quarter speed; script errors on screen\n"
    "  --watch                 reload edited files of the game folder at the next frame boundary\n"
    "  --help                  this text\n"
    "  --version               the engine's version\n";

// Builds a result that does not run, with exit code 2; for example fail("unknown option '-x'")
// gives "kestav: unknown option '-x'" followed by a line pointing to --help.
ParseResult fail(const std::string& reason) {
    ParseResult result;
    result.exitCode = kBadCommandLine;
    result.message = "kestav: " + reason + "\nTry 'kestav --help' for the options.\n";
    return result;
}

// Accepts only a whole decimal number from 1: "120" passes; "" fails, "12x" fails because
// from_chars stops before the x, and "0" or "-3" fail the range test.
bool parseFrame(const std::string& text, int& frame) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && frame >= 1;
}

// Files named on the command line are relative to the folder the user started in, not to the
// game folder the engine moves into.
std::string absolute(const std::string& path) {
    // When the absolute path cannot be formed, the name is kept as the user wrote it.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    // With the start folder /home/u, "./a/../b.png" becomes "/home/u/b.png".
    return ec ? path : full.lexically_normal().string();
}

} // namespace

// Exit code 0 means help or version text, which goes to standard output; errors go to standard
// error.
void ParseResult::print() const {
    std::fputs(message.c_str(), exitCode == 0 ? stdout : stderr);
}

// Reads argv from index 1 and returns at the first mistake; only when every argument is good are
// the run options applied and the result marked to run.
ParseResult parseCommandLine(int argc, const char* const argv[]) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Anything after "--", an empty argument, a lone "-" or a word not starting with '-' is
        // the game folder; a second one is an error.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (line.gameFolder) return fail("more than one game folder given ('" + line.gameFolder->string() +
                                             "' and '" + arg + "')");
            std::error_code ec;
            // The error_code form does not throw; a path that cannot be checked counts as not a
            // folder.
            if (!std::filesystem::is_directory(arg, ec)) return fail("game folder '" + arg + "' is not a folder");
            line.gameFolder = arg;
            continue;
        }
        // Ends option parsing, so a game folder whose name starts with '-' can still be given.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits only at the first '=' of an argument starting with "--": "--frames=120" gives
        // "--frames" and "120", "--input=" gives an empty value, while "-h=1" stays one name.
        if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Without an inline value it takes the next argument whatever it is, so "--input
        // --headless" names a file called "--headless".
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        bool takesValue = name == "--frames" || name == "--input" || name == "--record" || name == "--screenshot" ||
                          name == "--state-hash" || name == "--text-output" || name == "--sync-test";
        // Only the seven options listed above take a value; any other option written with '=' is
        // rejected here.
        if (!takesValue && inlineValue) return fail("option " + name + " takes no value");
        if (takesValue && !takeValue()) return fail("option " + name + " needs a value");

        // Help and version return at once; arguments after them are not examined and nothing
        // before them is applied.
        if (name == "--help" || name == "-h") {
            ParseResult result;
            result.message = kUsage;
            return result;
        } else if (name == "--version") {
            ParseResult result;
            result.message = std::string("kestav ") + KESTAV_VERSION + "\n";
            return result;
        } else if (name == "--headless") {
            line.options.headless = true;
        } else if (name == "--realtime") {
            line.options.realtime = true;
        } else if (name == "--frames") {
            if (!parseFrame(value, line.options.frameLimit))
                return fail("--frames needs a frame number from 1, not '" + value + "'");
        } else if (name == "--input") {
            if (value.empty()) return fail("--input needs a file name");
            line.options.inputScript = absolute(value);
        } else if (name == "--record") {
            if (value.empty()) return fail("--record needs a file name");
            line.options.inputRecording = absolute(value);
        } else if (name == "--screenshot") {
            // Splits at the first colon, so "120:shots/a:b.png" gives frame 120 and file
            // "shots/a:b.png"; a colon with nothing after it is rejected.
            std::size_t colon = value.find(':');
            int frame = 0;
            if (colon == std::string::npos || !parseFrame(value.substr(0, colon), frame) || colon + 1 == value.size())
                return fail("--screenshot needs FRAME:FILE.png with a frame number from 1, not '" + value + "'");
            // Each --screenshot adds an entry, in the order given.
            line.options.screenshots.emplace_back(frame, absolute(value.substr(colon + 1)));
        } else if (name == "--show-hitboxes") {
            line.frame.showHitboxes = true;
        } else if (name == "--profile") {
            line.frame.profile = true;
        } else if (name == "--sync-test") {
            int depth = 0;
            // Depths from 1 to 8 pass; "9" fails the upper bound and "0" fails parseFrame.
            if (!parseFrame(value, depth) || depth > 8)
                return fail("--sync-test needs a number of frames from 1 to 8, not '" + value + "'");
            line.frame.syncTest = depth;
        } else if (name == "--debug") {
            line.frame.debug = true;
        } else if (name == "--watch") {
            line.frame.watch = true;
        } else if (name == "--state-hash") {
            if (value.empty()) return fail("--state-hash needs a file name");
            line.frame.stateHashPath = absolute(value);
        } else if (name == "--text-output") {
            // Matched exactly and case-sensitively: "UTF-8" is rejected.
            if (value == "utf-8") line.textOutput = platform::TextOutput::Utf8;
            else if (value == "sjis") line.textOutput = platform::TextOutput::Sjis;
            else return fail("--text-output needs utf-8 or sjis, not '" + value + "'");
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    // Runs only after every argument has been parsed; it reads the --input file, and any error
    // text it returns becomes a failure with exit code 2.
    if (const std::string error = platform::configure(line.options); !error.empty()) return fail(error);
    ParseResult result;
    result.run = true;
    result.commandLine = std::move(line);
    return result;
}
