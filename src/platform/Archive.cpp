// platform/Archive.cpp: reading packed archives through libzip, which handles both traditional
// ZIP encryption and AES. Archives stay open in a cache keyed by path; the most recently
// decrypted entry is kept too, because callers typically ask for a file's size and then open it,
// and decrypting twice would double the cost of every load.
#include "platform/internal/Archive.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <zip.h>

namespace platform::internal {
namespace {

struct ArchiveDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDeleter>;

struct Cache {
    std::mutex mutex;
    std::map<std::string, ArchivePtr> archives; // a null entry remembers an unreadable archive
    std::string lastArchive, lastEntry, lastKey;
    ArchiveBytes lastBytes;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

zip_t* openCached(Cache& c, const std::string& path) {
    auto found = c.archives.find(path);
    if (found != c.archives.end()) return found->second.get();
    int error = 0;
    ArchivePtr archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    zip_t* result = archive.get();
    c.archives.emplace(path, std::move(archive));
    return result;
}

ArchiveBytes decrypt(zip_t* archive, const std::string& entry, const std::string& key) {
    zip_int64_t index = zip_name_locate(archive, entry.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return nullptr;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return nullptr;
    zip_file_t* file = zip_fopen_index_encrypted(archive, index, 0, key.c_str());
    if (!file) return nullptr;
    auto bytes = std::make_shared<std::vector<unsigned char>>(stat.size);
    zip_uint64_t done = 0;
    bool ok = true;
    while (done < stat.size) {
        zip_int64_t n = zip_fread(file, bytes->data() + done, stat.size - done);
        if (n <= 0) { ok = n == 0 && done == stat.size; break; }
        done += static_cast<zip_uint64_t>(n);
    }
    // A traditional key check passes one wrong key in 256; the CRC, checked when the last byte
    // is read (hence the final read), catches those.
    if (ok) {
        unsigned char probe;
        ok = zip_fread(file, &probe, 1) == 0;
    }
    zip_fclose(file);
    if (!ok) return nullptr;
    return bytes;
}

} // namespace

ArchiveBytes readArchiveEntry(const std::string& archivePath, const std::string& entry, const std::string& key) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.lastBytes && c.lastArchive == archivePath && c.lastEntry == entry && c.lastKey == key) return c.lastBytes;
    zip_t* archive = openCached(c, archivePath);
    if (!archive) return nullptr;
    ArchiveBytes bytes = decrypt(archive, entry, key);
    if (bytes) {
        c.lastArchive = archivePath;
        c.lastEntry = entry;
        c.lastKey = key;
        c.lastBytes = bytes;
    }
    return bytes;
}

std::int64_t getArchiveEntrySize(const std::string& archivePath, const std::string& entry) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    zip_t* archive = openCached(c, archivePath);
    if (!archive) return -1;
    const zip_int64_t index = zip_name_locate(archive, entry.c_str(), ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0 || zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return -1;
    return stat.size > static_cast<zip_uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(stat.size);
}

std::vector<std::string> getArchiveEntries(const std::string& archivePath) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    std::vector<std::string> names;
    zip_t* archive = openCached(c, archivePath);
    if (!archive) return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.emplace_back(name);
    return names;
}

void clearArchiveCache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.archives.clear();
    c.lastBytes.reset();
}

} // namespace platform::internal
