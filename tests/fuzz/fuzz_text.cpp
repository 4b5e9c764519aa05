// Text a maker's files bring in: a script file's conversion to Shift-JIS, text on its way to the
// terminal, and the define.txt list files (library scripts, music, sound effects), which share
// one line reader and whose sound tables split their lines into fields.
#include "audio/SoundTableFile.h"
#include "platform/File.h"
#include "platform/Text.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& listFile() {
    static const FuzzScratch scratch("kestav-fuzz-text");
    static const std::filesystem::path file = scratch.path / "define.txt";
    return file;
}

void checkScriptText(std::string_view input) {
    const platform::ScriptText text = platform::scriptTextToSjis(input);
    if (!text.ok) {
        if (!platform::isUtf8(input) || text.line < 1 || text.column < 1 || !text.sjis.empty()) std::abort();
        return;
    }
    // Anything not UTF-8 reaches the compiler untouched.
    if (!platform::isUtf8(input) && text.sjis != input) std::abort();
}

void checkOutputText(std::string_view input) {
    // Whatever bytes a script prints, a UTF-8 terminal gets well-formed UTF-8.
    if (!platform::isUtf8(platform::sjisToUtf8(std::string(input)))) std::abort();
    platform::utf8ToSjis(std::string(input));
}

void checkListFile(std::string_view input) {
    std::ofstream(listFile(), std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    const platform::FileHandle file = platform::openFile(listFile().string());
    if (!file) std::abort();
    std::size_t bytes = 0;
    for (std::size_t lines = 0; !platform::isFileEnd(file); ++lines) {
        const std::string line = platform::readFileLine(file);
        // Pieces of at most 255 bytes, without their line ends, and every call moves on.
        if (line.size() > 255 || line.find('\n') != std::string::npos || lines > input.size()) std::abort();
        bytes += line.size();
        // A number field is a sign and digits, nothing else.
        for (const std::string& field : splitFields(line))
            if (parseDecimal(field) && field.find_first_not_of("+-0123456789") != std::string::npos) std::abort();
    }
    platform::closeFile(file);
    if (bytes > input.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkScriptText(input);
    checkOutputText(input);
    checkListFile(input);
    return 0;
}
