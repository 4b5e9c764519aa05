// NestedArchives: the engine reads a missing folder F from an archive F.dat only where F.dat lies
// on disk; inside an archive it never opens another. So when the folder being packed holds F.dat
// in place of a folder F, the packer takes F.dat's files into the new archive under F/, where the
// engine will look for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct NestedFile {
    std::string name; // relative to the packed folder: F/...
    std::string bytes;
};

// For `file` (`name` relative to the packed folder) an F.dat with no folder F beside it that
// opens as an archive: its files named F/..., in the archive's order. None when it is no such
// archive; then `warning` says why when it looked like one (a ZIP the key does not open, or an
// entry whose name leaves its folder) and the file is packed as it is.
std::optional<std::vector<NestedFile>> readNestedArchive(const std::filesystem::path& file, const std::string& name,
                                                         const std::string& key, std::string& warning);
