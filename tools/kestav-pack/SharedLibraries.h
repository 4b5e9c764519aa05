// Which shared libraries a program loads, which of them a shipped game must carry, and which
// must come from the player's system.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// One line of the dynamic loader's listing: the name a program asks for and the file the
// loader found for it (empty when it found none, or for the loader itself and the kernel's vDSO).
struct LoadedLibrary {
    std::string name;
    std::filesystem::path path;
    bool found = true;
};

// The loader's own listing of what `program` loads (LD_TRACE_LOADED_OBJECTS), run with
// `environment` as its whole environment. Throws std::runtime_error when the listing fails.
std::vector<LoadedLibrary> loaderListing(const std::filesystem::path& program,
                                         const std::vector<std::string>& environment);

// The names of the libraries an ELF file asks for itself (its DT_NEEDED entries), in file order.
// Throws std::runtime_error for a file that is not a 64-bit ELF file of this machine's byte order.
std::vector<std::string> neededLibraries(const std::filesystem::path& file);

// True when `program`'s DT_RPATH holds $ORIGIN/lib: the dynamic loader then looks in lib/ beside it
// for every library it loads on the program's behalf (a DT_RUNPATH would serve its own only).
bool searchesLibBeside(const std::filesystem::path& program);

// The symbol versions an ELF file asks of the libraries it needs ("GLIBC_2.34", "GLIBCXX_3.4.30").
std::vector<std::string> neededVersions(const std::filesystem::path& file);

// True for a library the player's system provides: the C and C++ runtime (glibc, libstdc++,
// libgcc_s), and the display and sound libraries, which talk to the system's display server,
// graphics driver and sound server and must match them.
bool isSystemLibrary(const std::string& name);

// The libraries a copy of `program` must carry, by name, with the file the loader uses here: every
// library it needs, directly or through another carried library, that is not a system library;
// and the system libraries it and those carried ones need themselves. What only system libraries
// need comes with them. Throws std::runtime_error when one is missing here.
struct LibraryPlan {
    std::map<std::string, std::filesystem::path> carried;
    std::set<std::string> fromSystem;
};
LibraryPlan planLibraries(const std::filesystem::path& program);
