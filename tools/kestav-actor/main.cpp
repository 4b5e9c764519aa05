// kestav-actor: shows a preset.act or command.dat as JSON, and builds one from JSON.
//
//   kestav-actor dump FILE                 print FILE as JSON on standard output
//   kestav-actor build ACTOR.json -o FILE   write the archive that ACTOR.json describes
//
// Exit status: 0 done, 1 the input was rejected (message on standard error), 2 usage.
#include "ActorJson.h"
#include "ShiftJis.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionCheck.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Exit status 2 means a usage error, as listed at the top.
int usage() {
    std::cerr << "usage: kestav-actor dump FILE\n"
                 "       kestav-actor build ACTOR.json -o FILE\n";
    return 2;
}

// Binary mode keeps the bytes as they are. false means only that the file could not be opened.
bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream out;
    out << file.rdbuf();
    bytes = out.str();
    return true;
}

// The name of the archive's top element: the first element inside the root.
std::string topElement(const std::string& bytes) {
    // Finds the root tag, then the first '<' after the root's closing '>'. The name runs up to the
    // first space, tab, newline, '/' or '>'. For example, "<boost_serialization
    // signature=...><Preset class_id=...>" gives "Preset". If no such element is found, the result
    // is empty.
    auto at = bytes.find("<boost_serialization");
    if (at == std::string::npos) return {};
    at = bytes.find('<', bytes.find('>', at));
    if (at == std::string::npos) return {};
    const auto end = bytes.find_first_of(" \t\r\n/>", at + 1);
    return end == std::string::npos ? std::string() : bytes.substr(at + 1, end - at - 1);
}

// Messages from the reader and the motion check quote names as stored, in Shift-JIS.
std::string readable(const std::string& message) { return shiftJisToUtf8(message).value_or(message); }

// Warnings go to standard error and do not change the exit status.
void warn(const std::string& message) { std::cerr << "kestav-actor: warning: " << readable(message) << "\n"; }

// Exit status 1 means the input was rejected.
int fail(const std::string& message) {
    std::cerr << "kestav-actor: " << message << "\n";
    return 1;
}

// The reader is chosen by the top element, before any parsing. A preset's reader warnings are
// printed before the JSON, and the JSON is indented by two spaces.
int dump(const std::string& path) {
    std::string bytes;
    if (!readWhole(path, bytes)) return fail(path + ": cannot be read");
    std::string error;
    std::optional<Json> json;
    const std::string top = topElement(bytes);
    if (top == "Preset") {
        const auto loaded = readPreset(bytes, path, error);
        if (!loaded) return fail(readable(error));
        for (const auto& warning : loaded->warnings) warn(warning);
        json = presetToJson(loaded->preset, error);
    } else if (top == "Command") {
        const auto commands = readCommand(bytes, path, error);
        if (!commands) return fail(readable(error));
        json = commandToJson(*commands, error);
    } else {
        return fail(path + ": the top element is \"" + top + "\", neither \"Preset\" nor \"Command\"");
    }
    if (!json) return fail(path + ": " + error);
    std::cout << json->dump(2) << "\n";
    return 0;
}

// The output file is opened only after parsing and conversion succeed, so rejected input never
// touches FILE. checkMotions only warns; it never blocks the build.
int build(const std::string& descriptionPath, const std::string& outPath) {
    std::string text;
    if (!readWhole(descriptionPath, text)) return fail(descriptionPath + ": cannot be read");
    Json description;
    try {
        description = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return fail(descriptionPath + ": " + e.what());
    }
    std::string error;
    const auto kind = jsonKind(description, error);
    if (!kind) return fail(descriptionPath + ": " + error);
    std::string archive;
    if (*kind == ActorFileKind::Preset) {
        auto preset = presetFromJson(description, error);
        if (!preset) return fail(descriptionPath + ": " + error);
        for (const auto& warning : checkMotions(*preset, descriptionPath)) warn(warning);
        archive = writePreset(*preset);
    } else {
        const auto commands = commandFromJson(description, error);
        if (!commands) return fail(descriptionPath + ": " + error);
        archive = writeCommand(*commands);
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << archive;
    out.close();
    // close() flushes the stream, so checking the stream afterwards also catches a failed write,
    // not just a failed open.
    if (!out) return fail(outPath + ": cannot be written");
    return 0;
}

} // namespace

// Argument counts and positions must match exactly; "-o" must be the third argument. Anything else
// prints the usage and exits with 2.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "dump") return dump(args[1]);
    if (args.size() == 4 && args[0] == "build" && args[2] == "-o") return build(args[1], args[3]);
    return usage();
}
