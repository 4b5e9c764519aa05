// Shipping: the install (engine, tools, demo and docs under a prefix; the installed engine plays
// the installed demo from anywhere) and the bundle a player unpacks and runs on its own
// libraries, checked with the dynamic loader's listing and a playthrough in a bare environment.
#include "EngineRun.h"
#include "SharedLibraries.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = KESTAV_BINARY_DIR;
const fs::path kFixtures = fs::path(KESTAV_SOURCE_DIR) / "tests/app/demo";

struct Shell {
    int exitCode = -1;
    std::string out;
};

// Runs a shell command; its standard output, its exit code.
Shell shell(const std::string& command) {
    Shell result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The environment of a machine that has never seen the build: nothing but PATH and HOME.
std::string bareEnvironment(const GameFolder& home) {
    return "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.path().string()) + " ";
}

TEST(Ship, InstalledEnginePlaysTheInstalledDemoFromAnyFolder) {
    GameFolder prefix, elsewhere;
    const Shell install = shell(quoted(KESTAV_CMAKE_COMMAND) + " --install " + quoted(kBuild.string()) + " --prefix " +
                                quoted(prefix.path().string()) + " 2>&1");
    ASSERT_EQ(0, install.exitCode) << install.out;
    for (const char* file : {"bin/kestav", "bin/xtal", "bin/kestav-actor", "bin/kestav-pack", "bin/kestav-map",
                             "share/kestav/demo/config.dat", "share/kestav/demo/data/scene/start.xtal",
                             "share/kestav/demo/data/actor/hero/code/preset.act", "share/kestav/demo/data/bgm/theme.ogg",
                             "share/kestav/demo/actors/hero.json", "share/doc/kestav/README.md",
                             "share/doc/kestav/docs/tutorial.md", "share/man/man1/kestav.1", "share/man/man1/xtal.1",
                             "share/man/man1/kestav-actor.1", "share/man/man1/kestav-pack.1", "share/man/man1/kestav-map.1",
                             "bin/kestav-new", "share/man/man1/kestav-new.1"})
        EXPECT_TRUE(fs::is_regular_file(prefix.path() / file)) << file;

    const std::string engine = quoted((prefix.path() / "bin/kestav").string());
    const std::string from = "cd " + quoted(elsewhere.path().string()) + " && ";
    EXPECT_EQ(std::string("kestav ") + KESTAV_VERSION + "\n", shell(from + engine + " --version").out);
    const Shell installed = shell(from + engine + " --headless --frames 60 2>&1");
    const Shell built = shell(from + quoted(enginePath()) + " --headless --frames 60 2>&1");
    EXPECT_EQ(0, installed.exitCode) << installed.out;
    EXPECT_NE("", installed.out);
    EXPECT_EQ(built.out, installed.out);

    // The installed tools work together: a new game from kestav-new plays on the installed engine.
    const std::string newGame = quoted((elsewhere.path() / "mygame").string());
    const Shell made = shell(from + quoted((prefix.path() / "bin/kestav-new").string()) + " " + newGame + " 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.out;
    const Shell played = shell(from + engine + " --headless --frames 60 " + newGame + " 2>&1");
    EXPECT_EQ(0, played.exitCode) << played.out;
}

// Every option a program's --help names is in its manual page too.
TEST(Ship, ManualPagesNameEveryOptionOfTheHelpTexts) {
    const struct {
        std::string program, helpOptions, page;
    } programs[] = {{enginePath(), "--help", "kestav.1"},
                    {(kBuild / "tools/kestav-pack/kestav-pack").string(), "--help", "kestav-pack.1"},
                    {(kBuild / "tools/kestav-pack/kestav-pack").string(), "--bundle --help", "kestav-pack.1"}};
    const std::regex option("--[a-z][a-z-]*");
    for (const auto& p : programs) {
        SCOPED_TRACE(p.page);
        const Shell help = shell(quoted(p.program) + " " + p.helpOptions);
        ASSERT_EQ(0, help.exitCode);
        const std::string page = readAll(fs::path(KESTAV_SOURCE_DIR) / "docs/man" / p.page);
        for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
            std::string escaped; // "--state-hash" is written "\-\-state\-hash" in the page
            for (char c : it->str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(std::string::npos, page.find(escaped)) << it->str() << " is not in " << p.page;
        }
    }
}

// What a player's system provides: the C and C++ runtime, the display libraries (X11, Wayland,
// the graphics driver's) and the sound libraries (ALSA, PulseAudio).
bool allowedFromTheSystem(const std::string& name) {
    static const std::regex system(
        "(linux-vdso|/lib64/ld-linux.*|libc|libm|libpthread|libdl|librt|libstdc\\+\\+|libgcc_s|libX11|libX11-xcb|"
        "libxcb.*|libXau|libXdmcp|libXext|libXrender|libXfixes|libXi|libXrandr|libXcursor|libwayland-.*|"
        "libxkbcommon|libdrm|libgbm|libGL.*|libEGL|libasound|libpulse)\\.so[.0-9]*");
    return std::regex_match(name, system);
}

// What only system libraries need comes with them; everything else the engine or a carried
// library needs must be in the bundle.
void expectEveryLibraryOutsideTheSystemInside(const fs::path& folder, const GameFolder& home) {
    std::set<std::string> neededByCarried;
    const auto need = [&](const fs::path& file) {
        for (const std::string& name : neededLibraries(file)) neededByCarried.insert(name);
    };
    need(folder / "kestav");
    for (const auto& library : fs::directory_iterator(folder / "lib")) need(library.path());

    const auto listing = loaderListing(folder / "kestav", {"PATH=/usr/bin:/bin", "HOME=" + home.path().string()});
    ASSERT_FALSE(listing.empty());
    const std::string readme = readAll(folder / "licences/README.txt");
    for (const LoadedLibrary& library : listing) {
        SCOPED_TRACE(library.name);
        ASSERT_TRUE(library.found);
        if (library.path.string().rfind(folder.string() + "/", 0) == 0) {
            // carried: its package is listed with the file holding its licence, which is there
            const std::string entry = "lib/" + library.name + ": ";
            const std::size_t at = readme.find(entry);
            ASSERT_NE(std::string::npos, at) << readme;
            const std::string line = readme.substr(at, readme.find('\n', at) - at);
            const std::size_t comma = line.find(", ");
            ASSERT_NE(std::string::npos, comma) << line;
            EXPECT_TRUE(fs::is_regular_file(folder / line.substr(comma + 2))) << line;
        } else {
            EXPECT_TRUE(allowedFromTheSystem(library.name) || !neededByCarried.contains(library.name))
                << library.name << " is loaded from " << library.path;
        }
    }
}

TEST(Ship, BundledDemoPlaysTheSameOnItsOwnLibrariesInABareEnvironment) {
    GameFolder work, home;
    // The demo as the build leaves it beside the engine, as a maker's game folder.
    const fs::path game = fs::path(enginePath()).parent_path();
    const fs::path archive = work.path() / "slime-field.tar.gz";
    const Shell bundle = shell(quoted((kBuild / "tools/kestav-pack/kestav-pack").string()) + " --bundle " +
                               quoted(archive.string()) + " " + quoted(game.string()) + " 2>&1");
    ASSERT_EQ(0, bundle.exitCode) << bundle.out;
    ASSERT_EQ(0, shell("tar -xzf " + quoted(archive.string()) + " -C " + quoted(work.path().string())).exitCode);
    const fs::path folder = work.path() / "slime-field";
    for (const char* file : {"start", "kestav", "data.dat", "config.dat", "lib/libSDL2-2.0.so.0"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    EXPECT_FALSE(fs::exists(folder / "data"));

    expectEveryLibraryOutsideTheSystemInside(folder, home);

    const std::string input = (kFixtures / "playthrough.txt").string();
    const Shell played = shell("cd " + quoted(home.path().string()) + " && " + bareEnvironment(home) +
                               quoted((folder / "start").string()) + " --headless --frames 600 --input " + quoted(input) +
                               " 2>" + quoted((work.path() / "err.txt").string()));
    EXPECT_EQ(0, played.exitCode);
    EXPECT_EQ("", readAll(work.path() / "err.txt"));
    EXPECT_EQ(readAll(kFixtures / "playthrough.out"), played.out);
}

TEST(Ship, ABundleNeedsAGameAndAnEngineThatFindsItsLibrariesAndSaysWhatIsMissing) {
    GameFolder empty, game, work;
    game.write("data/scene/start.xtal", "init: fun(scene) {}\n");
    const std::string tool = quoted((kBuild / "tools/kestav-pack/kestav-pack").string());
    const fs::path archive = work.path() / "game.tar.gz";
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"--bundle " + quoted(archive.string()), 2, "usage: kestav-pack --bundle"},
        {"--bundle " + quoted(archive.string()) + " " + quoted(empty.path().string()), 1, "no data/ folder"},
        {"--bundle " + quoted(archive.string()) + " --key abc " + quoted(empty.path().string()), 2,
         "--key does not go with --bundle"},
        // an engine without lib/ on its run path would load the player's libraries, or none
        {"--bundle " + quoted(archive.string()) + " --engine /bin/true " + quoted(game.path().string()), 1,
         "does not look for its libraries in lib/ beside itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Shell run = shell(tool + " " + c.arguments + " 2>&1");
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_NE(std::string::npos, run.out.find(c.message)) << run.out;
        EXPECT_FALSE(fs::exists(archive));
    }
}

} // namespace
