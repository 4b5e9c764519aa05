// Text through the built engine under different locales: scripts written in UTF-8 or Shift-JIS,
// script output and errors in the terminal's encoding, messages in the user's language.
#include "EngineRun.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

const std::string kInit = "\x8F\x89\x8A\xFA\x89\xBB"; // 初期化 in Shift-JIS, as kestav-actor stores it

// A game whose scene is UTF-8 (with a byte-order mark) and whose library script is Shift-JIS,
// listed with an LF line end; the scene starts a motion by its Japanese name and fails every frame.
void writeGame(const GameFolder& game) {
    // A motion of a single step with a very large wait, so the transition started in init has no
    // step to move on to during the short runs.
    auto hold = std::make_shared<CScriptImg>();
    hold->img_wait = 1000000;
    actorPreset preset;
    preset.motion_map[kInit] = {hold};
    game.write("data/actor/hero/code/preset.act", writePreset(preset));
    // The library list names lib.xtal, and that library's output comes first in every expected
    // output, before anything the scene's init prints.
    game.write("data/xtal/define.txt", "lib.xtal\n");
    game.write("data/xtal/lib.xtal", "\"\x93\xFA\x96\x7B\".p;\n"); // "日本".p; in Shift-JIS
    // The scene begins with a UTF-8 byte-order mark. Its sixth line, passive, calls a function
    // that is never defined, so each frame after init raises the same error, reported at
    // start.xtal:6.
    game.write("data/scene/start.xtal", "\xEF\xBB\xBF"
                                        "init: fun(scene) {\n"
                                        "    \"倒した\".p;\n"
                                        "    getActorManager().add(\"hero\", \"初期化\", 0).transition(\"初期化\", 0, false);\n"
                                        "    \"found\".p;\n"
                                        "}\n"
                                        "passive: fun(scene) { 走る(); }\n");
}

// One locale case: arguments added to the environment, command-line options for the engine, and
// the exact bytes expected on standard output.
struct Expected {
    const char* why;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    std::string out;
};

TEST(TextOutput, StandardOutputBytesUnderEachLocale) {
    // The same undefined-name error as each case expects to see it: with the game's bytes or in
    // UTF-8, and with the English or the Japanese message.
    const std::string sjisError = "data/scene/start.xtal:6: UnsupportedError: XRE1015: \x91\x96\x82\xE9 is not defined.";
    const std::string utf8Error = "data/scene/start.xtal:6: UnsupportedError: XRE1015: 走る is not defined.";
    const std::string japaneseError = "data/scene/start.xtal:6: UnsupportedError: XRE1015: 走る は定義されていません。";
    const std::string sjisJapaneseError = "data/scene/start.xtal:6: UnsupportedError: XRE1015: \x91\x96\x82\xE9 "
                                          "\x82\xCD\x92\xE8\x8B\x60\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42";
    // Each output is the library line, the two lines printed by init, and then the error twice:
    // once as it is and once with a count of the repeats. LANG=C leaves the game's bytes
    // unconverted, and --text-output overrides the locale in both directions.
    const Expected kCases[] = {
        {"LANG=C: English, the game's bytes as they are", {"LANG=C"}, {},
         "\x93\xFA\x96\x7B\n\x93\x7C\x82\xB5\x82\xBD\nfound\n" + sjisError + "\n" + sjisError +
             " (the same error 1 more times)\n"},
        {"C.UTF-8: English, UTF-8", {"LANG=C.UTF-8"}, {},
         "日本\n倒した\nfound\n" + utf8Error + "\n" + utf8Error + " (the same error 1 more times)\n"},
        {"ja_JP.UTF-8: Japanese, UTF-8", {"LANG=ja_JP.UTF-8"}, {},
         "日本\n倒した\nfound\n" + japaneseError + "\n" + japaneseError + " (同じエラーがさらに 1 回)\n"},
        {"--text-output=sjis under ja_JP.UTF-8", {"LANG=ja_JP.UTF-8"}, {"--text-output=sjis"},
         "\x93\xFA\x96\x7B\n\x93\x7C\x82\xB5\x82\xBD\nfound\n" + sjisJapaneseError + "\n" + sjisJapaneseError +
             " (\x93\xAF\x82\xB6\x83\x47\x83\x89\x81\x5B\x82\xAA\x82\xB3\x82\xE7\x82\xC9 1 \x89\xF1)\n"},
        {"--text-output=utf-8 under C", {"LANG=C"}, {"--text-output=utf-8"},
         "日本\n倒した\nfound\n" + utf8Error + "\n" + utf8Error + " (the same error 1 more times)\n"},
    };
    GameFolder game;
    writeGame(game);
    for (const Expected& c : kCases) {
        // These env-style -u arguments clear LC_ALL, LC_CTYPE and LC_MESSAGES, so only the case's
        // LANG (appended next) decides the language and the encoding.
        std::vector<std::string> environment = {"-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LC_MESSAGES"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const EngineRun run = runEngine(game, 3, true, environment, c.options);
        // Script errors do not end the run or go to standard error: exit code 0 and empty standard
        // error are expected, with the errors on standard output.
        EXPECT_EQ(0, run.exitCode) << c.why << run.err;
        EXPECT_EQ("", run.err) << c.why;
        EXPECT_EQ(c.out, run.out) << c.why;
    }
}

TEST(TextOutput, ACharacterShiftJisLacksIsACompileErrorNamingLineAndColumn) {
    GameFolder game;
    game.write("data/scene/start.xtal", "init: fun(scene) {\n    \"€\".p;\n}\npassive: fun(scene) { }\n");
    // Only LC_ALL and LC_MESSAGES are cleared here, and the LANG value alone picks the English or
    // the Japanese message.
    const EngineRun english = runEngine(game, 1, true, {"-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=C.UTF-8"});
    EXPECT_EQ(1, english.exitCode);
    EXPECT_EQ("Compile error. Fix the file, then close this box.: data/scene/start.xtal:2:6: the character U+20AC has "
              "no Shift-JIS form, the engine's text code; replace it\n",
              english.err);
    const EngineRun japanese = runEngine(game, 1, true, {"-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=ja_JP.UTF-8"});
    EXPECT_EQ(1, japanese.exitCode);
    EXPECT_EQ("コンパイルエラー。閉じる前に修正してください。: data/scene/start.xtal:2:6: 文字 U+20AC は Shift-JIS"
              "（エンジンの文字コード）にありません。別の文字に置き換えてください\n",
              japanese.err);
}

// The engine's own texts follow the language too: a script error raised by an engine method and a
// warning about a file the game lacks.
TEST(TextOutput, EngineErrorsAndWarningsInTheUsersLanguage) {
    GameFolder game;
    // The init asks for a scene that has no script file and adds an actor that does not exist. The
    // add error is expected on standard output, the missing-file warning on standard error, and
    // the exit code is still 0.
    game.write("data/scene/start.xtal", "init: fun(scene) { scene.changeScene(\"nowhere\"); "
                                        "getActorManager().add(\"nobody\", \"stand\", 0); }\npassive: fun(scene) { }\n");
    const struct {
        const char* locale;
        std::string error, warning;
    } kCases[] = {
        {"LANG=C.UTF-8", "CActorManager::add: no actor \"nobody\"",
         "kestav: warning: data/scene/nowhere.xtal: there is no such file, so the scene \"nowhere\" has no script to run"},
        {"LANG=ja_JP.UTF-8", "CActorManager::add: アクター \"nobody\" はありません",
         "kestav: 警告: data/scene/nowhere.xtal: ファイルがないため、シーン \"nowhere\" には実行するスクリプトがありません"},
    };
    for (const auto& c : kCases) {
        // Each locale gets its own two-frame run over the same game folder.
        const EngineRun run = runEngine(game, 2, true, {"-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LC_MESSAGES", c.locale});
        EXPECT_EQ(0, run.exitCode) << c.locale << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.error)) << c.locale << ": " << run.out;
        EXPECT_NE(std::string::npos, run.err.find(c.warning)) << c.locale << ": " << run.err;
    }
}

// Bytecode keeps the strings it was compiled with: the xtal command converts a UTF-8 source as the
// engine would, so a packed actor script still names the motions kestav-actor stored.
TEST(TextOutput, CompiledBytecodeHoldsShiftJisStrings) {
    GameFolder game;
    // A UTF-8 source with a byte-order mark: the bytecode must hold the Shift-JIS bytes kInit and
    // must not hold the UTF-8 bytes of the same name.
    game.write("script.xtal", "\xEF\xBB\xBF" "fun passive(a) { a.transition(\"初期化\", 0, true); }\n");
    // A string the final assertion expects Shift-JIS cannot hold, so compiling it must fail.
    game.write("emoji.xtal", "x: \"\xF0\x9F\x98\x80\";\n");
    // The compiler path and each file path are wrapped in single quotes, so the shell command
    // still works if the folders contain spaces.
    const std::string xtal = "'" KESTAV_BINARY_DIR "/xtal/tools/xtal/xtal' --compile '";
    const auto dir = game.path().string();
    ASSERT_EQ(0, std::system((xtal + dir + "/script.xtal' -o '" + dir + "/code.byte'").c_str()));
    std::ifstream in(game.path() / "code.byte", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(std::string::npos, bytes.find(kInit));
    EXPECT_EQ(std::string::npos, bytes.find("初期化"));
    // Standard error is thrown away here: only a non-zero exit status is checked, not the wording
    // of the message.
    EXPECT_NE(0, std::system((xtal + dir + "/emoji.xtal' -o '" + dir + "/emoji.byte' 2>/dev/null").c_str()))
        << "a character Shift-JIS cannot hold fails the compilation";
}

TEST(TextOutput, NoDisplayWithoutHeadlessEndsWith255AndSaysWhatToDo) {
    GameFolder game;
    game.write("data/scene/start.xtal", "init: fun(scene) { \"started\".p; }\npassive: fun(scene) { }\n");
    // With no display variables, no SDL video driver and headless set to false, the engine must
    // stop with 255 and a hint. The empty standard output shows that init never printed "started".
    const EngineRun run = runEngine(game, 2, false,
                                   {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "-u", "LC_ALL",
                                    "-u", "LC_MESSAGES", "LANG=C"});
    EXPECT_EQ(255, run.exitCode);
    EXPECT_EQ("kestav: no display to open the window on: run with --headless, or set DISPLAY\n", run.err);
    EXPECT_EQ("", run.out);
}

} // namespace
