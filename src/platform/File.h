// platform/File.h: the archive-aware file layer. A missing folder F is looked up inside F.dat.
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a game file is read as. Each kind has a size limit far above any real game's file, so
// that a runaway file cannot exhaust the machine:
//   Script, Map, Data (actor archives, command tables, lists, settings): 64 MiB;
//   Image, Sound: 256 MiB.
enum class FileKind { Script, Map, Data, Image, Sound };
std::int64_t fileSizeLimit(FileKind kind);

// The rule for every file the engine reads: a regular file on disk (opened without blocking, so
// a FIFO cannot stall the engine) or an entry of an archive, within its kind's size limit.
// Anything else at the path (a folder, FIFO, device or a link to one) is "not a file", and a
// file over the limit is not read; each is refused with one warning naming it. A path that
// exists nowhere is refused silently: whether that deserves a word is the reader's call.
std::int64_t getFileSize(const std::string& path);        // -1 when absent on disk and in archives
FileHandle openFile(const std::string& path, FileKind kind = FileKind::Data); // none when refused
void closeFile(FileHandle file);
std::int64_t readFile(FileHandle file, void* buffer, std::int64_t bytes); // bytes read
bool isFileEnd(FileHandle file);                           // true for a bad handle
std::optional<std::string> readWholeFile(const std::string& path, FileKind kind = FileKind::Data); // none when refused
// The disk side of the rule, for a reader that needs a stdio stream (the script language's file
// adapter): null when nothing is on disk at the path or the rule refuses it.
std::FILE* openDiskFile(const std::string& path, FileKind kind);
// The path as a warning names it: relative to the game folder (the working directory) when inside it.
std::string gamePath(const std::string& path);
// Reads one line ended by CR LF or by LF (a lone CR is data) of at most 255 bytes, without its end.
// A longer line comes in pieces; a two-byte Shift-JIS character is never split.
std::string readFileLine(FileHandle file);
// The names of the entries directly inside the folder `path`, in byte order: from disk when the
// folder is there, otherwise from the archive standing in for the first missing folder on the
// path (its entries' names, cut after the next '/'). Empty when neither exists.
std::vector<std::string> getFolderEntries(const std::string& path);

} // namespace platform
