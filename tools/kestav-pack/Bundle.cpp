#include "Bundle.h"

#include "SharedLibraries.h"
#include "Subprocess.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: kestav-pack --bundle OUT.tar.gz GAME_DIR [--engine FILE] [--aes]\n"
    "  Makes one archive a player unpacks anywhere and starts with ./start: GAME_DIR's data/\n"
    "  packed into data.dat (a data.dat already there is taken as it is), its config.dat, the\n"
    "  engine, the shared libraries the engine needs beyond the player's system (in lib/), their\n"
    "  licence texts (in licences/), a README.txt for the player and the start script, all in\n"
    "  one folder named after OUT.\n"
    "  The player's system must provide glibc and libstdc++ at least as new as this machine's,\n"
    "  and the display and sound libraries (X11 or Wayland, ALSA or PulseAudio).\n"
    "  --engine FILE  the engine to ship (default: the kestav built or installed with this tool;\n"
    "                 another one must be built with the same archive key)\n"
    "  --aes          AES-256 encryption of data.dat instead of traditional ZIP encryption\n";

// The start script: the engine plays the game beside itself (data.dat, config.dat) and finds its
// libraries in lib/ beside itself (its run path), so the script only has to find the engine, also
// when it is started through a link placed elsewhere.
const char* const kStartScript =
    "#!/bin/sh\n"
    "# Starts the game in this folder. Options are the engine's (./start --help).\n"
    "exec \"$(dirname \"$(readlink -f \"$0\")\")/kestav\" \"$@\"\n";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

fs::path thisProgram() { return fs::read_symlink("/proc/self/exe"); }

// The engine of this tool's own build: beside it when installed, in the build tree's src/app
// when run from there.
fs::path defaultEngine() {
    const fs::path folder = thisProgram().parent_path();
    for (const fs::path& candidate : {folder / "kestav", folder / "../../src/app/kestav"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
    throw Failure("no engine beside " + folder.string() + "; name one with --engine");
}

// A folder of the system's temporary folder, removed with everything in it at the end.
class Staging {
public:
    Staging() {
        std::string pattern = (fs::temp_directory_path() / "kestav-bundle-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw Failure("cannot create a temporary folder");
        path_ = pattern;
    }
    ~Staging() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void run(const std::vector<std::string>& argv) {
    ProgramCall call;
    call.argv = argv;
    const ProgramRun result = runProgram(call);
    if (result.exitCode != 0) throw Failure(argv[0] + " failed (exit code " + std::to_string(result.exitCode) + ")");
}

// The Debian package that installed `file`, or "" (not from a package, or no dpkg here). The
// loader may name a file by a path that dpkg knows with or without /usr in front (merged /usr).
std::string owningPackage(const fs::path& file) {
    std::vector<std::string> names = {file.string()};
    std::error_code ec;
    if (const fs::path real = fs::canonical(file, ec); !ec && real != file) names.push_back(real.string());
    ProgramCall call;
    call.argv = {"dpkg-query", "-S"};
    for (const std::string& name : names) {
        call.argv.push_back(name);
        call.argv.push_back(name.rfind("/usr/", 0) == 0 ? name.substr(4) : "/usr" + name);
    }
    call.environment = environmentWith({"LC_ALL=C"});
    call.inherit = false;
    call.capture = true;
    call.quiet = true; // the names it finds no package for
    // "PACKAGE[:ARCH]: PATH" for each name it knows
    const std::string out = runProgram(call).out;
    if (out.find(": ") == std::string::npos) return "";
    return out.substr(0, out.find_first_of(":,"));
}

// Header-only libraries compiled into the engine: one header file of each, from the build (a list
// separated by ':').
std::vector<fs::path> compiledInHeaders() {
    std::vector<fs::path> headers;
    std::istringstream list(KESTAV_COMPILED_IN_HEADERS);
    std::string header;
    while (std::getline(list, header, ':'))
        if (!header.empty()) headers.emplace_back(header);
    return headers;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// licences/: the copyright file of each package the bundle carries something of (a text two
// packages share, as Boost's do, once), and README.txt: which file comes from which package, and
// where its text is. Files of no known package are listed as such, with a warning.
void writeLicences(const fs::path& top, const std::map<std::string, fs::path>& libraries) {
    const fs::path folder = top / "licences";
    fs::create_directories(folder);
    std::ofstream list(folder / "README.txt");
    list << "The libraries in lib/ and those compiled into kestav, each with the Debian package it comes\n"
            "from and the file holding that package's copyright and licence texts.\n\n";
    std::map<std::string, std::string> textFile; // by package
    std::map<std::string, std::string> byText;   // the file holding each distinct text
    const auto record = [&](const std::string& what, const fs::path& file) {
        const std::string package = owningPackage(file);
        if (package.empty()) {
            std::fprintf(stderr, "kestav-pack: no package owns %s; add its licence to licences/ yourself\n",
                         file.string().c_str());
            list << what << ": " << file.filename().string() << " (no package known)\n";
            return;
        }
        if (!textFile.contains(package)) {
            const fs::path copyright = fs::path("/usr/share/doc") / package / "copyright";
            const std::string text = readAll(copyright);
            if (text.empty()) {
                std::fprintf(stderr, "kestav-pack: %s cannot be read\n", copyright.string().c_str());
                textFile[package] = "(none)";
            } else if (const auto same = byText.find(text); same != byText.end()) {
                textFile[package] = same->second;
            } else {
                textFile[package] = byText[text] = "licences/" + package + ".copyright";
                std::ofstream(top / textFile[package], std::ios::binary) << text;
            }
        }
        list << what << ": " << package << ", " << textFile[package] << "\n";
    };
    for (const auto& [name, file] : libraries) record("lib/" + name, file);
    for (const fs::path& header : compiledInHeaders()) record("kestav (compiled in)", header);
}

// The numbers of a version ("2.34" gives 2, 34), so that 2.4 comes before 2.34.
std::vector<int> versionNumbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '.')) numbers.push_back(std::atoi(part.c_str()));
    return numbers;
}

// The newest glibc and libstdc++ symbol versions the engine and the carried libraries ask for:
// the oldest C and C++ runtimes a player's system may have ("glibc 2.34 and libstdc++
// (GLIBCXX_3.4.30)").
std::string runtimeNeeded(const fs::path& top) {
    std::map<std::string, std::string> newest; // "GLIBC" -> "2.34"
    std::vector<fs::path> files = {top / "kestav"};
    for (const auto& library : fs::directory_iterator(top / "lib")) files.push_back(library.path());
    for (const fs::path& file : files)
        for (const std::string& version : neededVersions(file)) {
            const std::size_t underscore = version.find('_');
            const std::string family = version.substr(0, underscore), number = version.substr(underscore + 1);
            if (family != "GLIBC" && family != "GLIBCXX") continue;
            if (!newest.contains(family) || versionNumbers(newest[family]) < versionNumbers(number))
                newest[family] = number;
        }
    std::string text;
    if (newest.contains("GLIBC")) text += "glibc " + newest["GLIBC"];
    if (newest.contains("GLIBCXX")) text += (text.empty() ? "" : " and ") + std::string("libstdc++ (GLIBCXX_") + newest["GLIBCXX"] + ")";
    return text;
}

std::uintmax_t folderSize(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// README.txt: how to start, and what the player's system must provide.
void writePlayerReadme(const fs::path& top, const LibraryPlan& plan, const std::string& runtime) {
    std::ofstream readme(top / "README.txt");
    readme << "To play, run ./start in this folder.\n\n"
              "The game runs on 64-bit Linux for the processor it was made on. It brings the libraries in\n"
              "lib/ (their licences are in licences/). The system provides "
           << runtime
           << " or newer,\nand the libraries below; the display and sound libraries among them must be the\n"
              "system's own, and every X11 or Wayland desktop with sound has them:\n";
    for (const std::string& library : plan.fromSystem) readme << "  " << library << "\n";
}

// The bundle's folder: OUT's name without .tar.gz or .tgz.
std::string bundleName(const fs::path& output) {
    std::string name = output.filename().string();
    for (const std::string suffix : {".tar.gz", ".tgz"})
        if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    if (name.empty() || name == "." || name == "..") throw Failure(output.string() + ": the bundle needs a file name");
    return name;
}

struct BundleRequest {
    fs::path output, game, engine;
    bool aes = false;
};

void makeBundle(const BundleRequest& request) {
    std::error_code ec;
    const bool packed = !fs::is_directory(request.game / "data", ec) && fs::is_regular_file(request.game / "data.dat", ec);
    if (!packed && !fs::is_directory(request.game / "data", ec))
        throw Failure(request.game.string() + ": no data/ folder (nor data.dat) to ship");
    const std::string name = bundleName(request.output);
    const fs::path engine = request.engine.empty() ? defaultEngine() : request.engine;
    if (!searchesLibBeside(engine))
        throw Failure(engine.string() + " does not look for its libraries in lib/ beside itself (its DT_RPATH "
                                        "lacks $ORIGIN/lib); ship an engine built by this version");
    const LibraryPlan plan = planLibraries(engine);
    const std::map<std::string, fs::path>& libraries = plan.carried;

    const Staging staging;
    const fs::path top = staging.path() / name;
    fs::create_directories(top / "lib");

    if (packed) {
        fs::copy_file(request.game / "data.dat", top / "data.dat");
    } else {
        std::vector<std::string> pack = {thisProgram().string(), (request.game / "data").string(), "-o",
                                         (top / "data.dat").string()};
        if (request.aes) pack.push_back("--aes");
        run(pack);
    }
    if (fs::is_regular_file(request.game / "config.dat", ec)) fs::copy_file(request.game / "config.dat", top / "config.dat");

    fs::copy_file(engine, top / "kestav");
    // Symbols and debugging information are of no use to a player; without strip (binutils) the
    // engine goes as it is.
    ProgramCall strip;
    strip.argv = {"strip", "--strip-unneeded", (top / "kestav").string()};
    if (runProgram(strip).exitCode != 0)
        std::fprintf(stderr, "kestav-pack: the engine could not be stripped; it goes with its symbols\n");
    for (const auto& [library, file] : libraries) fs::copy_file(file, top / "lib" / library);
    writeLicences(top, libraries);
    std::ofstream(top / "start") << kStartScript;
    fs::permissions(top / "start", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const std::string runtime = runtimeNeeded(top);
    writePlayerReadme(top, plan, runtime);
    const std::uintmax_t unpacked = folderSize(top);

    // Entries in name order, owned by root: the archive names no account of the maker's machine.
    try {
        run({"tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "-czf",
             fs::absolute(request.output).string(), "-C", staging.path().string(), name});
    } catch (const Failure&) {
        fs::remove(request.output, ec);
        throw;
    }
    std::printf("kestav-pack: %s: %s/ with the engine, %zu libraries and their licences, %.1f MB (%.1f MB unpacked); "
                "the player runs %s/start and needs %s or newer\n",
                request.output.string().c_str(), name.c_str(), libraries.size(),
                static_cast<double>(fs::file_size(request.output)) / 1e6, static_cast<double>(unpacked) / 1e6,
                name.c_str(), runtime.c_str());
}

} // namespace

int bundleMain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    BundleRequest request;
    std::vector<std::string> games;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bundle" || arg == "--engine") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kestav-pack: %s needs a value\n%s", arg.c_str(), kUsage);
                return 2;
            }
            (arg == "--bundle" ? request.output : request.engine) = argv[++i];
        } else if (arg == "--aes") {
            request.aes = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kestav-pack: %s does not go with --bundle\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            games.push_back(arg);
        }
    }
    if (games.size() != 1 || request.output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    request.game = games.front();
    try {
        makeBundle(request);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestav-pack: %s\n", error.what());
        return 1;
    }
    return 0;
}
