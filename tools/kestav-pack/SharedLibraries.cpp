#include "SharedLibraries.h"

#include "Subprocess.h"

#include <elf.h>

#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The part of a library's name before ".so" ("libX11-xcb" for "libX11-xcb.so.1").
std::string stem(const std::string& name) {
    const std::string file = fs::path(name).filename().string();
    return file.substr(0, file.find(".so"));
}

template <typename T>
T readAt(std::ifstream& in, std::uint64_t offset, const fs::path& file) {
    T value;
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(&value), sizeof value))
        throw std::runtime_error(file.string() + ": truncated ELF file");
    return value;
}

std::string stringAt(std::ifstream& in, std::uint64_t offset, const fs::path& file) {
    in.seekg(static_cast<std::streamoff>(offset));
    std::string text;
    if (!std::getline(in, text, '\0')) throw std::runtime_error(file.string() + ": truncated ELF file");
    return text;
}

} // namespace

std::vector<std::string> neededLibraries(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    const auto header = readAt<Elf64_Ehdr>(in, 0, file);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB) ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        throw std::runtime_error(file.string() + ": not a 64-bit ELF file of this machine");
    std::vector<std::string> needed;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = readAt<Elf64_Shdr>(in, header.e_shoff + i * sizeof(Elf64_Shdr), file);
        if (section.sh_type != SHT_DYNAMIC) continue;
        if (section.sh_link >= header.e_shnum) throw std::runtime_error(file.string() + ": bad dynamic section");
        const auto strings = readAt<Elf64_Shdr>(in, header.e_shoff + section.sh_link * sizeof(Elf64_Shdr), file);
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
            const auto entry = readAt<Elf64_Dyn>(in, section.sh_offset + at, file);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED) needed.push_back(stringAt(in, strings.sh_offset + entry.d_un.d_val, file));
        }
    }
    return needed;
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
    const ProgramRun run = runProgram(call);
    // Lines: "NAME => PATH (ADDRESS)", "NAME => not found", "NAME (ADDRESS)" (vDSO, the loader).
    std::vector<LoadedLibrary> listing;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        LoadedLibrary library;
        std::string arrow, target;
        if (!(words >> library.name)) continue;
        if (words >> arrow && arrow == "=>") {
            words >> target;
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
    static const std::array<std::string_view, 7> prefixes = {"ld-linux", "libxcb", "libwayland-", "libGL",
                                                             "libEGL", "libOpenGL", "libpipewire-"};
    const std::string base = stem(name);
    if (exact.contains(base)) return true;
    for (std::string_view prefix : prefixes)
        if (std::string_view(base).starts_with(prefix)) return true;
    return false;
}

std::map<std::string, fs::path> librariesToCarry(const fs::path& program) {
    std::map<std::string, fs::path> where;
    for (const LoadedLibrary& library : loaderListing(program, environmentWith({}))) {
        if (!library.found) throw std::runtime_error(program.string() + " needs " + library.name + ", which is not installed here");
        where[library.name] = library.path;
    }
    std::map<std::string, fs::path> carried;
    std::deque<std::string> pending;
    const auto need = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names)
            if (!isSystemLibrary(name) && !carried.contains(name)) {
                const auto found = where.find(name);
                if (found == where.end() || found->second.empty())
                    throw std::runtime_error("the dynamic loader did not list " + name + ", which " + program.string() + " needs");
                carried[name] = found->second;
                pending.push_back(name);
            }
    };
    need(neededLibraries(program));
    while (!pending.empty()) {
        need(neededLibraries(carried[pending.front()]));
        pending.pop_front();
    }
    return carried;
}
