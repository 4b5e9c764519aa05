// platform/FileSystem.cpp: the archive-aware file layer.
#include "platform/File.h"
#include "platform/Internal.h"

namespace platform {
namespace internal {
void fileSetArchiveExtension(const std::string&) {}
void fileSetArchiveKey(const std::string&) {}
} // namespace internal
} // namespace platform
