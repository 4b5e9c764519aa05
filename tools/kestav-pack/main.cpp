// kestav-pack: packs a folder into an archive the engine reads in its place (DIR.dat for DIR).
// Entries are named relative to the folder and encrypted with the archive key: traditional ZIP
// encryption by default (fast to open: a game with a thousand textures must not start slower),
// AES-256 on request. An actor's script.xtal goes in compiled, as the code.byte the engine reads
// inside an archive; an archive F.dat standing in for a folder F goes in as the files of F.
#include "ActorScripts.h"
#include "Bundle.h"
#include "NestedArchives.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: kestav-pack DIR [-o FILE.dat] [--key KEY] [--aes]\n"
    "  Packs DIR into FILE.dat (default: DIR.dat beside DIR); the engine then reads\n"
    "  DIR/... from the archive when the folder DIR itself is absent.\n"
    "  --key KEY  archive key (default: the key this build was made with)\n"
    "  --aes      AES-256 encryption instead of traditional ZIP encryption\n"
    "usage: kestav-pack --bundle OUT.tar.gz GAME_DIR [--engine FILE] [--aes]\n"
    "  One archive of the game with the engine and its libraries, for players\n"
    "  (kestav-pack --bundle --help tells more).\n";

// Exit code 1 is for failures while packing; usage errors return 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "kestav-pack: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // "--bundle" anywhere hands the whole command line over before any other option is read, so
    // "--bundle --help" reaches bundleMain.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--bundle") return bundleMain(argc, argv);
    std::string dir, output, key = KESTAV_ARCHIVE_KEY;
    bool aes = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--key") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kestav-pack: %s needs a value\n%s", arg.c_str(), kUsage);
                return 2;
            }
            (arg == "-o" ? output : key) = argv[++i];
        } else if (arg == "--aes") {
            aes = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kestav-pack: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (dir.empty()) {
            dir = arg;
        } else {
            std::fprintf(stderr, "kestav-pack: more than one folder given (%s)\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (dir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (key.empty()) return fail("the key must not be empty");
    std::error_code ec;
    fs::path root = fs::path(dir).lexically_normal();
    // "game/" normalises to a path with an empty file name. parent_path turns it into "game", so
    // the default output is "game.dat".
    if (root.has_filename() == false) root = root.parent_path();
    if (!fs::is_directory(root, ec)) return fail(dir + ": not a folder");
    if (output.empty()) output = root.string() + ".dat";

    zip_uint16_t method = aes ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
    if (!zip_encryption_method_supported(method, 1))
        return fail(std::string("this libzip cannot write ") + (aes ? "AES-256" : "traditional") + " encryption");

    // Sorted, so the same folder always gives the same archive layout.
    std::vector<fs::path> files;
    // weakly_canonical resolves a path that does not exist yet, so an output inside the folder is
    // still recognised.
    fs::path outputAbsolute = fs::weakly_canonical(output, ec);
    // Any error from the iterator or the calls in the body sets ec, ends the walk and fails below.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (fs::weakly_canonical(it->path(), ec) == outputAbsolute) continue; // never pack the archive into itself
        if (isReplacedBytecode(fs::absolute(it->path()))) continue;
        files.push_back(it->path());
    }
    if (ec) return fail(dir + ": " + ec.message());
    // Sorted by path order.
    std::sort(files.begin(), files.end());

    int error = 0;
    // ZIP_TRUNCATE drops an existing archive's entries.
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t zerror;
        zip_error_init_with_code(&zerror, error);
        std::string message = output + ": " + zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return fail(message);
    }
    // A deque keeps earlier elements in place on push_back; libzip holds their data() pointers
    // until zip_close, and freep 0 leaves freeing to the deque.
    std::deque<std::string> compiled; // the archive reads these buffers when it is closed
    std::size_t scripts = 0;
    for (const fs::path& file : files) {
        std::string name = file.lexically_relative(root).generic_string();
        zip_source_t* source = nullptr;
        // A script adds its code.byte here and then falls through, so the source is packed too.
        if (isActorScript(fs::absolute(file))) {
            // Both go in: the source for the maker, the code for the engine.
            std::string error;
            std::optional<std::string> bytes = compileActorScript(file, error);
            if (!bytes) {
                zip_discard(archive);
                return fail(error);
            }
            compiled.push_back(std::move(*bytes));
            ++scripts;
            zip_source_t* code = zip_source_buffer(archive, compiled.back().data(), compiled.back().size(), 0);
            const std::string codeName = (fs::path(name).parent_path() / "code.byte").generic_string();
            // ZIP_FL_OVERWRITE lets this entry replace a code.byte of the same name already in the
            // archive.
            const zip_int64_t codeIndex = code ? zip_file_add(archive, codeName.c_str(), code, ZIP_FL_OVERWRITE) : -1;
            if (codeIndex < 0 || zip_file_set_encryption(archive, codeIndex, method, key.c_str()) != 0) {
                // Once zip_file_add succeeds the archive owns the source; it is freed here only
                // when adding failed.
                if (code && codeIndex < 0) zip_source_free(code);
                std::string message = codeName + ": " + zip_strerror(archive);
                zip_discard(archive);
                return fail(message);
            }
        }
        std::string warning;
        // For a nested archive its entries replace F.dat, and continue keeps F.dat itself out. A
        // name already present makes zip_file_add fail and stops the pack.
        if (std::optional<std::vector<NestedFile>> nested = readNestedArchive(file, name, key, warning)) {
            for (NestedFile& inner : *nested) {
                compiled.push_back(std::move(inner.bytes));
                zip_source_t* bytes = zip_source_buffer(archive, compiled.back().data(), compiled.back().size(), 0);
                const zip_int64_t index = bytes ? zip_file_add(archive, inner.name.c_str(), bytes, 0) : -1;
                if (index < 0 || zip_file_set_encryption(archive, index, method, key.c_str()) != 0) {
                    if (bytes && index < 0) zip_source_free(bytes);
                    std::string message = name + ": " + inner.name + ": " + zip_strerror(archive);
                    zip_discard(archive);
                    return fail(message);
                }
            }
            std::printf("kestav-pack: %s: its %zu files packed as %s/... (the engine opens no archive inside an archive)\n",
                        name.c_str(), nested->size(), fs::path(name).replace_extension().generic_string().c_str());
            continue;
        }
        if (!warning.empty()) std::fprintf(stderr, "kestav-pack: warning: %s: %s\n", name.c_str(), warning.c_str());
        // The file's bytes are read when the archive is written at zip_close.
        source = zip_source_file(archive, file.c_str(), 0, -1);
        zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, 0) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            std::string message = file.string() + ": " + zip_strerror(archive);
            zip_discard(archive);
            return fail(message);
        }
        // The source already belongs to the archive here, so discarding it is enough.
        if (zip_file_set_encryption(archive, index, method, key.c_str()) != 0) {
            std::string message = name + ": " + zip_strerror(archive);
            zip_discard(archive);
            return fail(message);
        }
    }
    // All entries are compressed, encrypted and written here.
    if (zip_close(archive) != 0) {
        std::string message = output + ": " + zip_strerror(archive);
        zip_discard(archive);
        return fail(message);
    }
    // The count is of files found in the folder; nested entries and code.byte entries are not
    // counted.
    std::printf("kestav-pack: %zu files from %s into %s (%s), %zu actor scripts compiled\n", files.size(),
                root.string().c_str(), output.c_str(), aes ? "AES-256" : "traditional encryption", scripts);
    return 0;
}
