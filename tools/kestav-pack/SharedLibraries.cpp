/*
 * Finds out which shared libraries a program loads and which of them a shipped copy must carry.
 * ElfFile reads a 64-bit ELF file's section headers straight from disk, and the helpers on top of
 * it pull DT_NEEDED and DT_RPATH strings and needed symbol versions out of them. loaderListing
 * runs the program under LD_TRACE_LOADED_OBJECTS through runProgram to learn the file the dynamic
 * loader picks for each name. planLibraries joins the two: it resolves names through the loader's
 * listing and walks DT_NEEDED breadth first, stopping at each library isSystemLibrary accepts.
 */
#include "SharedLibraries.h"

#include "Subprocess.h"

#include <elf.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The part of a library's name before ".so" ("libX11-xcb" for "libX11-xcb.so.1").
std::string stem(const std::string& name) {
    // Only the file name counts, so a full path works as well as a bare name.
    const std::string file = fs::path(name).filename().string();
    // When there is no ".so", find gives npos and the whole name is kept. "ld-linux-x86-64.so.2"
    // gives "ld-linux-x86-64", which the "ld-linux" prefix then matches.
    return file.substr(0, file.find(".so"));
}

// The section headers of a 64-bit ELF file of this machine's byte order.
class ElfFile {
public:
    explicit ElfFile(const fs::path& file) : file_(file), in_(file, std::ios::binary) {
        if (!in_) throw std::runtime_error(file.string() + ": cannot be read");
        // The identity bytes are checked before any other header field is trusted. The e_shentsize
        // check makes stepping by sizeof(Elf64_Shdr) land on each header in turn.
        const auto header = read<Elf64_Ehdr>(0);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
            header.e_ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB) ||
            header.e_shentsize != sizeof(Elf64_Shdr))
            throw std::runtime_error(file.string() + ": not a 64-bit ELF file of this machine");
        // With e_shnum 0 there are no sections, so the lookups below find nothing and return empty
        // lists. A header past the end of the file throws through read.
        for (unsigned i = 0; i < header.e_shnum; ++i)
            sections_.push_back(read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr)));
    }

    const std::vector<Elf64_Shdr>& sections() const { return sections_; }
    // The string table a section links to.
    const Elf64_Shdr& linked(const Elf64_Shdr& section) const {
        // sh_link indexes the section table; an index past its end would read outside sections_.
        if (section.sh_link >= sections_.size()) throw std::runtime_error(file_.string() + ": bad section link");
        return sections_[section.sh_link];
    }

    // Copies raw bytes in native order, which the constructor's byte-order check makes valid. Each
    // read seeks first, so calls may come in any order.
    template <typename T>
    T read(std::uint64_t offset) {
        T value;
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(reinterpret_cast<char*>(&value), sizeof value))
            throw std::runtime_error(file_.string() + ": truncated ELF file");
        return value;
    }

    // `offset` is relative to the table's start and must lie inside it. The text runs up to the
    // next NUL byte.
    std::string string(const Elf64_Shdr& table, std::uint64_t offset) {
        in_.seekg(static_cast<std::streamoff>(table.sh_offset + offset));
        std::string text;
        if (offset >= table.sh_size || !std::getline(in_, text, '\0'))
            throw std::runtime_error(file_.string() + ": truncated ELF file");
        return text;
    }

private:
    fs::path file_;
    std::ifstream in_;
    std::vector<Elf64_Shdr> sections_;
};

} // namespace

namespace {

// The strings of the dynamic section's entries with `tag` (DT_NEEDED, DT_RPATH), in file order.
std::vector<std::string> dynamicStrings(const fs::path& file, std::int64_t tag) {
    // Each call opens and parses the file again.
    ElfFile elf(file);
    std::vector<std::string> values;
    for (const Elf64_Shdr& section : elf.sections()) {
        if (section.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr& strings = elf.linked(section);
        // Entries have a fixed size and DT_NULL ends the array. Every SHT_DYNAMIC section is
        // scanned, each with its own string table.
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
            const auto entry = elf.read<Elf64_Dyn>(section.sh_offset + at);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == tag) values.push_back(elf.string(strings, entry.d_un.d_val));
        }
    }
    return values;
}

} // namespace

std::vector<std::string> neededLibraries(const fs::path& file) { return dynamicStrings(file, DT_NEEDED); }

bool searchesLibBeside(const fs::path& program) {
    // DT_RPATH holds colon-separated folders, and each entry is checked. Only an exact match
    // counts, so "$ORIGIN/lib/" or "$ORIGIN/../lib" does not.
    for (const std::string& path : dynamicStrings(program, DT_RPATH)) {
        std::istringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (folder == "$ORIGIN/lib" || folder == "${ORIGIN}/lib") return true;
    }
    return false;
}

std::vector<std::string> neededVersions(const fs::path& file) {
    ElfFile elf(file);
    std::vector<std::string> versions;
    for (const Elf64_Shdr& section : elf.sections()) {
        if (section.sh_type != SHT_GNU_verneed) continue;
        const Elf64_Shdr& strings = elf.linked(section);
        // sh_info entries, each with vn_cnt versions; offsets are relative to the entry.
        std::uint64_t entryAt = section.sh_offset;
        // vn_aux and vn_next are byte offsets from the current entry, and vna_next from the
        // current version. Loops end by the counts, not by a zero offset. The same version asked
        // of two libraries appears twice.
        for (unsigned i = 0; i < section.sh_info; ++i) {
            const auto entry = elf.read<Elf64_Verneed>(entryAt);
            std::uint64_t versionAt = entryAt + entry.vn_aux;
            for (unsigned j = 0; j < entry.vn_cnt; ++j) {
                const auto version = elf.read<Elf64_Vernaux>(versionAt);
                versions.push_back(elf.string(strings, version.vna_name));
                versionAt += version.vna_next;
            }
            entryAt += entry.vn_next;
        }
    }
    return versions;
}

std::vector<LoadedLibrary> loaderListing(const fs::path& program, const std::vector<std::string>& environment) {
    // A program that needs no library is not started at all: without the dynamic loader the
    // variable would not stop it from running.
    if (neededLibraries(program).empty()) return {};
    ProgramCall call;
    call.argv = {program.string()};
    call.environment = environment;
    call.environment.push_back("LD_TRACE_LOADED_OBJECTS=1");
    call.inherit = false;
    call.capture = true;
    // The exit code is only reported; a listing with lines is taken even from a failed run.
    const ProgramRun run = runProgram(call);
    // Lines: "NAME => PATH (ADDRESS)", "NAME => not found", "NAME (ADDRESS)" (vDSO, the loader).
    std::vector<LoadedLibrary> listing;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        LoadedLibrary library;
        std::string arrow, target;
        // Blank lines are skipped. The leading tab before each name is skipped by >>.
        if (!(words >> library.name)) continue;
        // In "NAME (ADDRESS)" the second word is the address, so the path stays empty and found
        // stays true.
        if (words >> arrow && arrow == "=>") {
            words >> target;
            // "NAME => not found" gives "not" as the target.
            if (target == "not")
                library.found = false;
            else
                library.path = target;
        }
        listing.push_back(library);
    }
    if (listing.empty())
        throw std::runtime_error(program.string() + ": the dynamic loader listed no libraries (exit code " +
                                 std::to_string(run.exitCode) + ")");
    return listing;
}

bool isSystemLibrary(const std::string& name) {
    // Names are matched by stem, so any version suffix matches: "libasound.so.2" is "libasound".
    static const std::set<std::string, std::less<>> exact = {
        // The C runtime (glibc and the kernel's vDSO), the C++ runtime.
        "linux-vdso", "linux-gate", "libc", "libm", "libmvec", "libpthread", "libdl", "librt", "libresolv",
        "libutil", "libanl", "libstdc++", "libgcc_s",
        // X11 client libraries.
        "libX11", "libX11-xcb", "libXau", "libXdmcp", "libXext", "libXrender", "libXfixes", "libXi",
        "libXrandr", "libXcursor", "libXinerama",
        // Keyboard maps, the kernel's graphics interface and the graphics driver's buffers.
        "libxkbcommon", "libdrm", "libgbm", "libvulkan",
        // Sound servers and ALSA.
        "libasound", "libpulse", "libpulse-simple", "libjack", "libsndio"};
    // Prefixes cover families: "libGLX" and "libGLdispatch" match "libGL", "libxcb-randr" matches
    // "libxcb".
    static const std::array<std::string_view, 7> prefixes = {"ld-linux", "libxcb", "libwayland-", "libGL",
                                                             "libEGL", "libOpenGL", "libpipewire-"};
    const std::string base = stem(name);
    if (exact.contains(base)) return true;
    for (std::string_view prefix : prefixes)
        if (std::string_view(base).starts_with(prefix)) return true;
    return false;
}

LibraryPlan planLibraries(const fs::path& program) {
    std::map<std::string, fs::path> where;
    // Any library the loader could not find throws, even one that only a system library needs.
    for (const LoadedLibrary& library : loaderListing(program, environmentWith({}))) {
        if (!library.found) throw std::runtime_error(program.string() + " needs " + library.name + ", which is not installed here");
        where[library.name] = library.path;
    }
    LibraryPlan plan;
    std::deque<std::string> pending;
    // A system library's own needs are never queued, so they ship with it. The carried check stops
    // repeats and cycles.
    const auto need = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (isSystemLibrary(name)) {
                plan.fromSystem.insert(name);
            } else if (!plan.carried.contains(name)) {
                const auto found = where.find(name);
                // An empty path comes from a line without "=>", such as the loader or vDSO.
                if (found == where.end() || found->second.empty())
                    throw std::runtime_error("the dynamic loader did not list " + name + ", which " + program.string() + " needs");
                plan.carried[name] = found->second;
                pending.push_back(name);
            }
        }
    };
    need(neededLibraries(program));
    while (!pending.empty()) {
        // Breadth first: a carried library's needs are read from the file the loader chose for it.
        // The entry already exists, so operator[] only looks it up.
        need(neededLibraries(plan.carried[pending.front()]));
        pending.pop_front();
    }
    return plan;
}
