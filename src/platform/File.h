// platform/File.h: the archive-aware file layer. A missing folder F is looked up inside F.dat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using FileHandle = std::int32_t; // 0 = none; every call ignores an invalid handle

std::int64_t fileSize(const std::string& path);           // -1 when absent on disk and in archives
FileHandle openFile(const std::string& path);              // 0 when it cannot be opened
std::int64_t readFile(FileHandle file, void* buffer, std::int64_t bytes); // bytes read
bool isEndOfFile(FileHandle file);
// Reads one line ended by CR LF (a lone LF is data) of at most 255 bytes, without the CR LF.
// A longer line comes in pieces; a two-byte Shift-JIS character is never split.
std::string readLine(FileHandle file);
void closeFile(FileHandle file);
// The names of the entries directly inside the folder `path`, in byte order: from disk when the
// folder is there, otherwise from the archive standing in for the first missing folder on the
// path (its entries' names, cut after the next '/'). Empty when neither exists.
std::vector<std::string> listFolder(const std::string& path);

} // namespace platform
