// Fuzz target actor-archive: any bytes as preset.act and as command.dat.
//
// Each reader must give a value or an error naming the file, never both and never neither. A
// value must survive writing: what the writer makes of it reads back, and writes again to the
// same bytes (the writer writes every field, so equal bytes mean equal records).
#include "actordata/ActorArchive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void brokenInvariant(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

template <class Value, class Read, class Write>
void check(std::string_view bytes, const std::string& fileName, Read read, Write write) {
    std::string error;
    const std::optional<Value> value = read(bytes, fileName, error);
    if (!value) {
        if (error.rfind(fileName + ":", 0) != 0) brokenInvariant("an error that does not name the file", error);
        return;
    }
    if (!error.empty()) brokenInvariant("a value together with an error", error);
    const std::string written = write(*value);
    const std::optional<Value> reread = read(written, "written", error);
    if (!reread) brokenInvariant("the writer's archive does not read back", error + "\n" + written);
    const std::string again = write(*reread);
    if (again != written) brokenInvariant("the archive read back writes differently", written + "\n" + again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check<LoadedPreset>(bytes, "preset.act", readPreset, [](const LoadedPreset& p) { return writePreset(p.preset); });
    check<CCommand>(bytes, "command.dat", readCommand, writeCommand);
    return 0;
}
