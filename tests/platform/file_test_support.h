// Temporary folders, files and archives for the file-layer tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

namespace kestav_test {

// Owns a fresh folder under the system temp directory and removes it with all its contents when
// destroyed.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestav-io-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place in pattern's buffer, so pattern then holds the
        // created name; on failure path_ stays empty.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure instead of throwing, so the destructor cannot
        // throw.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Joins with '/' and returns a std::string, which the file-layer calls take directly.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Creating the parents first lets names such as data/a.bin be written in a fresh TempDir.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps CR LF and NUL bytes unchanged; the temporary stream closes at the end of
    // the statement, so the file is complete before the caller reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes a ZIP archive whose entries are encrypted with `key` (method ZIP_EM_TRAD_PKWARE or
// ZIP_EM_AES_256), as the packing tool does.
inline bool writeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& key, zip_uint16_t method = ZIP_EM_TRAD_PKWARE) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, content] : entries) {
        // With freep 0 libzip neither copies nor frees the buffer, so content must stay alive
        // until zip_close writes the archive; entries is a caller-owned reference that lasts that
        // long.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0 || zip_file_set_encryption(archive, index, method, key.c_str()) != 0) {
            // zip_discard drops the archive without writing it, so a failed entry leaves no
            // half-written archive.
            zip_discard(archive);
            return false;
        }
    }
    // libzip writes the archive only at zip_close, so that result decides success.
    return zip_close(archive) == 0;
}

} // namespace kestav_test
