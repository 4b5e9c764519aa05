// platform/internal/Archive.h: packed game archives, standard ZIP files whose entries are encrypted with a password.
// Opened archives stay cached for the process; entries are decrypted whole into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::internal {

using ArchiveBytes = std::shared_ptr<const std::vector<unsigned char>>;

// Reads `entry` (a '/'-separated name relative to the archive's folder) from the archive at
// `archivePath` with `key` as password. Null when the archive cannot be opened, the entry is
// absent or the key does not decrypt it.
ArchiveBytes readArchiveEntry(const std::string& archivePath, const std::string& entry, const std::string& key);

// The size `entry` declares in the archive's directory (read without decrypting), or -1 when
// the archive cannot be opened or has no such entry.
std::int64_t getArchiveEntrySize(const std::string& archivePath, const std::string& entry);

// Every entry name of the archive at `archivePath` (names are not encrypted); empty when it
// cannot be opened.
std::vector<std::string> getArchiveEntries(const std::string& archivePath);

// Forgets every cached archive and decrypted entry (tests rewrite archives in place).
void clearArchiveCache();

} // namespace platform::internal
