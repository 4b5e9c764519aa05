/*
 * Opens a .dat file that is a ZIP archive with the archive key and returns every file in it, each
 * named below the folder that would stand in its place. It returns none without a warning when the
 * file is not such an archive: a wrong extension, a folder of the same name already there, or no
 * ZIP at all. It returns none with a warning when any entry leaves its folder, is too large, or
 * cannot be read whole with the key. In each of those cases the caller packs the .dat as it is.
 */
#include "NestedArchives.h"

#include "platform/File.h"

#include <zip.h>

#include <memory>

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // read-only.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// An entry name the engine can look up below the folder: relative, without empty, "." or ".."
// parts (a hostile archive could otherwise replace a file outside its folder).
bool staysInside(const std::string& entry) {
    if (entry.empty() || entry.front() == '/' || entry.back() == '/') return false;
    std::size_t start = 0;
    // The `<=` also checks the part after the last slash. For "a/b" the parts are "a", then "b",
    // and start ends at 4. "a//b" yields an empty part and is refused.
    while (start <= entry.size()) {
        const std::size_t end = std::min(entry.find('/', start), entry.size());
        const std::string part = entry.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<std::vector<NestedFile>> readNestedArchive(const fs::path& file, const std::string& name,
                                                         const std::string& key, std::string& warning) {
    warning.clear();
    std::error_code ec;
    if (file.extension() != ".dat") return std::nullopt;
    const fs::path folder = fs::path(file).replace_extension();
    if (fs::exists(folder, ec)) return std::nullopt; // the engine reads the folder, never the archive
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive) return std::nullopt; // not an archive: some other data file
    zip_set_default_password(archive.get(), key.c_str());

    // A name of "sounds/se.dat" gives the prefix "sounds/se/".
    const std::string prefix = fs::path(name).replace_extension().generic_string() + "/";
    std::vector<NestedFile> files;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        const std::string entry = stat.name;
        if (!entry.empty() && entry.back() == '/') continue; // a folder entry
        if (!staysInside(entry)) {
            warning = "its entry \"" + entry + "\" names no file inside its folder; packed as it is, unread by the engine";
            return std::nullopt;
        }
        // The size is checked before anything is allocated. The Sound limit is the cap for every
        // entry.
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(platform::fileSizeLimit(platform::FileKind::Sound))) {
            warning = "its entry \"" + entry + "\" is larger than the engine reads a file; packed as it is, unread by the engine";
            return std::nullopt;
        }
        std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        NestedFile nested{prefix + entry, {}};
        // An entry that cannot be opened, or has no known size, is treated as unreadable, just
        // like a short read.
        bool whole = in != nullptr && (stat.valid & ZIP_STAT_SIZE);
        if (whole) {
            nested.bytes.resize(static_cast<std::size_t>(stat.size));
            // A wrong key shows up as a short or failed read, which leaves `whole` false.
            whole = zip_fread(in.get(), nested.bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
        }
        if (!whole) {
            warning = "an archive that the key does not open (its entry \"" + entry +
                      "\"); packed as it is, unread by the engine";
            return std::nullopt;
        }
        files.push_back(std::move(nested));
    }
    return files;
}
