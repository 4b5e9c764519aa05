// platform/FileSystem.cpp: the archive-aware file layer. A path is read from disk when the file
// is there; otherwise, at the first folder F on the path that does not exist, the file F.<ext>
// (an archive) stands in for it and the rest of the path is an entry name inside it.
#include "platform/File.h"
#include "platform/internal/FileStream.h"
#include "platform/internal/Archive.h"
#include "platform/internal/Hooks.h"
#include "platform/Text.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace internal {
namespace {

std::string gArchiveExtension = "dat";
std::string gArchiveKey = KESTAV_ARCHIVE_KEY;

bool isRegularFile(const std::string& path, std::int64_t* size = nullptr) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = st.st_size;
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct ArchivePlace {
    std::string archive; // the archive file standing in for the first missing folder
    std::string entry;   // the rest of the path inside it ('/'-separated; empty for the folder itself)
};

// Where `path` lies in an archive: at the first folder on it that does not exist on disk (with
// `isFolder`, `path` itself counts as a folder too), when that folder's archive exists.
std::optional<ArchivePlace> archivePlace(const std::string& path, bool isFolder) {
    namespace fs = std::filesystem;
    fs::path normal = fs::path(path).lexically_normal();
    std::vector<fs::path> parts(normal.begin(), normal.end());
    if (!parts.empty() && parts.back().empty()) parts.pop_back(); // a trailing '/'
    const std::size_t folders = isFolder ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
    fs::path folder;
    for (std::size_t i = 0; i < folders; ++i) {
        folder /= parts[i];
        if (parts[i] == "." || parts[i] == "..") continue;
        if (isDirectory(folder.string())) continue;
        ArchivePlace place{folder.string() + "." + gArchiveExtension, {}};
        if (!isRegularFile(place.archive)) return std::nullopt;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (!place.entry.empty()) place.entry += '/';
            place.entry += parts[j].string();
        }
        return place;
    }
    return std::nullopt;
}

// The archive standing in for the first missing folder of `path`, or null.
ArchiveBytes findInArchive(const std::string& path) {
    const std::optional<ArchivePlace> place = archivePlace(path, false);
    return place ? readArchiveEntry(place->archive, place->entry, gArchiveKey) : nullptr;
}

constexpr std::int64_t kMiB = 1024 * 1024;

const char* kindName(FileKind kind) {
    switch (kind) {
    case FileKind::Script: return "script";
    case FileKind::Map: return "map";
    case FileKind::Image: return "image";
    case FileKind::Sound: return "sound";
    case FileKind::Data: break;
    }
    return "data file";
}

const char* fileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool overLimit(const std::string& path, std::int64_t size, FileKind kind) {
    if (size <= fileSizeLimit(kind)) return false;
    diag::warn(gamePath(path), "{} bytes, over the limit of {} bytes for a {}; it is not read",
               {std::to_string(size), std::to_string(fileSizeLimit(kind)), kindName(kind)});
    return true;
}

// The disk side of the file rule. Null with `present` false when nothing is at the path.
std::FILE* openOnDisk(const std::string& path, FileKind kind, bool& present) {
    present = true;
    // Without blocking: opening a FIFO for reading would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        present = error != ENOENT && error != ENOTDIR;
        if (present) diag::warn(gamePath(path), "cannot be read ({})", {std::strerror(error)});
        return nullptr;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    const char* refusal = !statted ? "cannot be read" : !S_ISREG(st.st_mode) ? fileTypeName(st.st_mode) : nullptr;
    if (refusal || overLimit(path, st.st_size, kind)) {
        if (refusal) diag::warn(gamePath(path), "not a file ({}); it is not read", {refusal});
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

} // namespace

FileStream::FileStream(std::FILE* file) : file_(file) {
    if (std::fseek(file_, 0, SEEK_END) == 0) size_ = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
}

FileStream::FileStream(Bytes bytes) : bytes_(std::move(bytes)), size_(static_cast<std::int64_t>(bytes_->size())) {}

FileStream::~FileStream() {
    if (file_) std::fclose(file_);
}

std::int64_t FileStream::read(void* buffer, std::int64_t bytes) {
    if (bytes <= 0) return 0;
    std::int64_t n = 0;
    if (file_) {
        n = static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(bytes), file_));
    } else {
        n = std::min(bytes, size_ - position_);
        if (n > 0) std::copy_n(bytes_->data() + position_, n, static_cast<unsigned char*>(buffer));
        else n = 0;
    }
    position_ += n;
    return n;
}

bool FileStream::seek(std::int64_t offset) {
    if (offset < 0 || offset > size_) return false;
    if (file_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    position_ = offset;
    return true;
}

std::int64_t FileStream::tell() const { return position_; }
std::int64_t FileStream::size() const { return size_; }
bool FileStream::atEnd() const { return position_ >= size_; }

std::unique_ptr<FileStream> openFileStream(const std::string& path, FileKind kind) {
    if (path.empty()) return nullptr;
    bool present = false;
    if (std::FILE* file = openOnDisk(path, kind, present)) return std::make_unique<FileStream>(file);
    if (present) return nullptr;
    const std::optional<ArchivePlace> place = archivePlace(path, false);
    if (!place) return nullptr;
    // The declared size is checked before anything is inflated.
    const std::int64_t size = getArchiveEntrySize(place->archive, place->entry);
    if (size < 0 || overLimit(path, size, kind)) return nullptr;
    ArchiveBytes bytes = readArchiveEntry(place->archive, place->entry, gArchiveKey);
    return bytes ? std::make_unique<FileStream>(std::move(bytes)) : nullptr;
}

void fileSetArchiveExtension(const std::string& extension) {
    gArchiveExtension = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

void fileSetArchiveKey(const std::string& key) { gArchiveKey = key; }

const std::string& archiveKey() { return gArchiveKey; }

} // namespace internal

namespace {

struct Handles {
    std::mutex mutex;
    std::map<std::int32_t, std::unique_ptr<internal::FileStream>> open;
    std::int32_t next = 1;
};

Handles& handles() {
    static Handles instance;
    return instance;
}

internal::FileStream* find(FileHandle file) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    auto found = h.open.find(file.id);
    return found == h.open.end() ? nullptr : found->second.get();
}

constexpr std::size_t kMaxLineBytes = 255; // the longest piece readFileLine returns

bool isSjisTrailByte(int byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

int readByte(internal::FileStream& stream) {
    unsigned char byte;
    return stream.read(&byte, 1) == 1 ? byte : -1;
}

} // namespace

std::int64_t getFileSize(const std::string& path) {
    std::int64_t size = 0;
    if (internal::isRegularFile(path, &size)) return size;
    internal::ArchiveBytes bytes = internal::findInArchive(path);
    return bytes ? static_cast<std::int64_t>(bytes->size()) : -1;
}

std::int64_t fileSizeLimit(FileKind kind) {
    return kind == FileKind::Image || kind == FileKind::Sound ? 256 * internal::kMiB : 64 * internal::kMiB;
}

std::string gamePath(const std::string& path) {
    std::error_code error;
    const std::string root = std::filesystem::current_path(error).string() + "/";
    return !error && path.size() > root.size() && path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

std::FILE* openDiskFile(const std::string& path, FileKind kind) {
    bool present = false;
    return internal::openOnDisk(path, kind, present);
}

std::optional<std::string> readWholeFile(const std::string& path, FileKind kind) {
    // One opening: an archive entry is decrypted and inflated once, not again to learn its size.
    const std::unique_ptr<internal::FileStream> stream = internal::openFileStream(path, kind);
    if (!stream) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(stream->size()), '\0');
    const std::int64_t read = stream->read(bytes.data(), stream->size());
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
    return bytes;
}

std::vector<std::string> getFolderEntries(const std::string& path) {
    std::set<std::string> names;
    if (internal::isDirectory(path)) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
            names.insert(entry->path().filename().string());
    } else if (const auto place = internal::archivePlace(path, true)) {
        const std::string prefix = place->entry.empty() ? "" : place->entry + "/";
        for (const std::string& name : internal::getArchiveEntries(place->archive)) {
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string inside = name.substr(prefix.size(), name.find('/', prefix.size()) - prefix.size());
            if (!inside.empty()) names.insert(inside);
        }
    }
    return {names.begin(), names.end()};
}

FileHandle openFile(const std::string& path, FileKind kind) {
    std::unique_ptr<internal::FileStream> stream = internal::openFileStream(path, kind);
    if (!stream) return noHandle;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    const FileHandle handle{h.next++};
    if (h.next <= 0) h.next = 1;
    h.open.emplace(handle.id, std::move(stream));
    return handle;
}

std::int64_t readFile(FileHandle file, void* buffer, std::int64_t bytes) {
    internal::FileStream* stream = find(file);
    return stream && buffer ? stream->read(buffer, bytes) : 0;
}

bool isFileEnd(FileHandle file) {
    internal::FileStream* stream = find(file);
    return !stream || stream->atEnd();
}

std::string readFileLine(FileHandle file) {
    internal::FileStream* stream = find(file);
    std::string line;
    if (!stream) return line;
    while (line.size() < kMaxLineBytes) {
        int byte = readByte(*stream);
        if (byte < 0) return line;
        if (byte == '\n') return line; // a Linux editor's line end
        if (byte == '\r') {
            std::int64_t at = stream->tell();
            if (readByte(*stream) == '\n') return line;
            stream->seek(at); // a lone CR is data
        } else if (isSjisLeadByte(static_cast<unsigned char>(byte))) {
            std::int64_t at = stream->tell();
            int trail = readByte(*stream);
            if (isSjisTrailByte(trail)) {
                if (line.size() + 2 > kMaxLineBytes) { // never split a character: it starts the next piece
                    stream->seek(at - 1);
                    return line;
                }
                line += static_cast<char>(byte);
                line += static_cast<char>(trail);
                continue;
            }
            if (trail >= 0) stream->seek(at); // not a character pair: the lead byte stands alone
        }
        line += static_cast<char>(byte);
    }
    // A full piece directly followed by its CR LF (or LF) ends the line; the next call must not
    // return an empty line for it.
    std::int64_t at = stream->tell();
    const int next = readByte(*stream);
    if (next == '\n' || (next == '\r' && readByte(*stream) == '\n')) return line;
    stream->seek(at);
    return line;
}

void closeFile(FileHandle file) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    h.open.erase(file.id);
}

} // namespace platform
