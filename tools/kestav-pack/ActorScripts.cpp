/*
 * Decides by path which files are actor scripts and which code.byte files a script beside them
 * supersedes, and turns one script into bytecode. The script is read whole, converted to Shift-JIS
 * and handed to the xtal compiler, and each failure is reported through `error` instead of bytes.
 */
#include "ActorScripts.h"

#include "platform/Text.h"
#include "xtal/Xtal.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

bool isActorScript(const fs::path& file) {
    // For data/actor/NAME/code/script.xtal, `code` is the code folder and its grandparent must be
    // named actor; NAME itself is not checked.
    const fs::path code = file.parent_path();
    return file.filename() == "script.xtal" && code.filename() == "code" &&
           code.parent_path().parent_path().filename() == "actor";
}

bool isReplacedBytecode(const fs::path& file) {
    // The error_code overload keeps is_regular_file from throwing, so a failed check counts as no
    // script beside it.
    std::error_code error;
    return file.filename() == "code.byte" && isActorScript(file.parent_path() / "script.xtal") &&
           fs::is_regular_file(file.parent_path() / "script.xtal", error);
}

std::optional<std::string> compileActorScript(const fs::path& file, std::string& error) {
    xtal::initialize(xtal::defaultAdapters());
    std::ifstream in(file, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets failbit as well, so only a failure short of end of file counts as
    // unreadable.
    if (!in && !in.eof()) {
        error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    // Bytecode keeps its strings as compiled: a UTF-8 script is converted as the engine converts it.
    const platform::ScriptText text = platform::scriptTextToSjis(source);
    if (!text.ok) {
        error = file.string() + ":" + std::to_string(text.line) + ":" + std::to_string(text.column) +
                ": a character Shift-JIS cannot hold; replace it";
        return std::nullopt;
    }
    std::string bytes = xtal::compileToBytecode(text.sjis, file.string());
    // A compile error is not returned by compileToBytecode but left pending in xtal and taken
    // here.
    if (xtal::hasException()) {
        error = xtal::exceptionText(xtal::takeException());
        return std::nullopt;
    }
    return bytes;
}
