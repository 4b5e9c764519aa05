// platform/File.h: the archive-aware file layer. A missing folder F is looked up inside F.dat.
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::int64_t getFileSize(const std::string& path);        // -1 when absent on disk and in archives
FileHandle openFile(const std::string& path);              // none when it cannot be opened
void closeFile(FileHandle file);
std::int64_t readFile(FileHandle file, void* buffer, std::int64_t bytes); // bytes read
bool isFileEnd(FileHandle file);                           // true for a bad handle
std::optional<std::string> readWholeFile(const std::string& path); // none when it cannot be opened
// Reads one line ended by CR LF or by LF (a lone CR is data) of at most 255 bytes, without its end.
// A longer line comes in pieces; a two-byte Shift-JIS character is never split.
std::string readFileLine(FileHandle file);
// The names of the entries directly inside the folder `path`, in byte order: from disk when the
// folder is there, otherwise from the archive standing in for the first missing folder on the
// path (its entries' names, cut after the next '/'). Empty when neither exists.
std::vector<std::string> getFolderEntries(const std::string& path);

} // namespace platform
