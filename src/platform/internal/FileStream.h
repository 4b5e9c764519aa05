// platform/internal/FileStream.h: one readable byte stream, a file on disk or an archive entry in memory.
// The file layer's handles wrap it; sound decoders hold their own so they never touch the handle table.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform::internal {

class FileStream {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    explicit FileStream(std::FILE* file);   // takes ownership
    explicit FileStream(Bytes bytes);       // shares the decrypted entry
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t read(void* buffer, std::int64_t bytes); // bytes read; 0 at the end or on error
    bool seek(std::int64_t offset);                      // absolute; false outside 0..size()
    std::int64_t tell() const;
    std::int64_t size() const;
    bool atEnd() const;

private:
    std::FILE* file_ = nullptr;
    Bytes bytes_;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

// Opens a path on disk or, where a folder F is missing but F.<extension> exists, inside that
// archive, under the file rule of platform/File.h. Null when neither has it (a wrong archive
// key counts as absent) or when the rule refuses it.
std::unique_ptr<FileStream> openFileStream(const std::string& path, FileKind kind);

const std::string& archiveKey(); // the password in use (set through fileSetArchiveKey)

} // namespace platform::internal
