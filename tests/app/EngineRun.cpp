/*
 * Runs the engine once through the shell with std::system. The command is built from quoted words:
 * env settings, a 60-second timeout, the engine with --frames, the extra options and the game
 * folder. Output and errors are redirected into files beside the game folder, then read back and
 * deleted. Other helpers copy the built demo, or the map_walk fixture with presets built by the
 * actor tool, into a game folder. readAll reads a whole file and quoted makes a string one shell
 * word.
 */
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// KESTAV_ENGINE is a build-time definition holding the engine's path.
std::string enginePath() { return KESTAV_ENGINE; }

EngineRun runEngine(const GameFolder& game, int frames, bool headless, const std::vector<std::string>& environment,
                    const std::vector<std::string>& options) {
    const auto out = game.path().parent_path() / (game.path().filename().string() + ".out");
    const auto err = game.path().parent_path() / (game.path().filename().string() + ".err");
    std::string command = "env";
    // Putting the settings after env sets them only for the command that follows, leaving this
    // test process's environment untouched.
    for (const auto& setting : environment) command += " " + quoted(setting);
    // The time-out only guards the test run against a hang; a normal run takes well under a second.
    command += " timeout 60 " + quoted(enginePath()) + (headless ? " --headless" : "") + " --frames " +
               std::to_string(frames);
    for (const auto& option : options) command += " " + quoted(option);
    command += " " + quoted(game.path().string()) + " >" + quoted(out.string()) + " 2>" +
               quoted(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    EngineRun run;
    // The status returned by std::system is decoded like a shell would: the exit status, or 128
    // plus the signal number.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(out);
    run.err = readAll(err);
    // Both capture files are deleted after they are read, so a later run on the same folder starts
    // from fresh files.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

void copyDemo(const GameFolder& game) {
    const std::filesystem::path built = std::filesystem::path(enginePath()).parent_path();
    std::filesystem::copy(built / "data", game.path() / "data", std::filesystem::copy_options::recursive);
    std::filesystem::copy(built / "config.dat", game.path() / "config.dat");
}

void copyMapWalkGame(const GameFolder& game) {
    const std::filesystem::path fixture = std::filesystem::path(KESTAV_APP_FIXTURES) / "map_walk";
    std::filesystem::copy(fixture / "data", game.path() / "data", std::filesystem::copy_options::recursive);
    // For each actor, its JSON description in the fixture's actors folder is built into
    // data/actor/NAME/code/preset.act.
    for (const char* actor : {"walker", "marker"}) {
        const auto out = game.path() / "data/actor" / actor / "code/preset.act";
        std::filesystem::create_directories(out.parent_path());
        const std::string command = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" +
                                    (fixture / "actors" / (std::string(actor) + ".json")).string() + "' -o '" +
                                    out.string() + "'";
        // ASSERT_EQ returns only from this helper, at the first build that fails, and prints the
        // command with the failure.
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
}

std::string readAll(const std::filesystem::path& path) {
    // A file that cannot be opened yields no bytes, so the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    // Each single quote becomes '\'' (close the quote, an escaped quote, open again), so it's
    // turns into 'it'\''s'.
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}
