#include "script/XtalHost.h"

#include "platform/File.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "util/Replay.h"

#include "util/Diagnostics.h"
#include "util/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kCompileErrorCaption = "Compile error. Fix the file, then close this box.";
constexpr int kHeadlessCompileErrorExit = 1;
constexpr int kFileCheckMs = 250; // how often a file is checked for a change while nobody can see the error

void writeLine(std::FILE* stream, const std::string& text) {
    if (!replay::active()) platform::writeText(stream, text + "\n"); // written when the frame first ran
}

// A script file's bytes as the language compiles them (platform::scriptTextToSjis); a character
// that Shift-JIS cannot hold gives the error text instead.
struct ConvertedScript {
    std::string bytes;
    std::string error;
};

ConvertedScript convertScript(const std::string& path, std::string_view bytes) {
    const platform::ScriptText text = platform::scriptTextToSjis(bytes);
    if (text.ok) return {text.sjis, {}};
    char code[16];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(text.character));
    return {{}, diag::formatMessage(messages::text("{}:{}:{}: the character U+{} has no Shift-JIS form, the engine's "
                                                   "text code; replace it"),
                                    {path, std::to_string(text.line), std::to_string(text.column), code})};
}

// A folder, FIFO or device, or a file the file rule finds too large to read as a script.
bool isNoScriptFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return true;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error || size > static_cast<std::uintmax_t>(platform::fileSizeLimit(platform::FileKind::Script));
}

// Compiles the file at `path` on disk. The error text when it does not compile (the language's
// exception is taken), empty when it did; the code goes to `code`.
std::string compileDiskFile(const std::string& path, xtal::Value& code) {
    code = xtal::Value::null();
    // Only a regular file within the size limit is read here; anything else gets the language's
    // own error through its file adapter, which applies the same rule without blocking.
    std::ifstream in;
    if (!isNoScriptFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        code = xtal::compileFile(path); // the language's own error for a file it cannot open
        return xtal::hasException() ? xtal::exceptionText(xtal::takeException()) : std::string();
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ConvertedScript script = convertScript(path, bytes);
    if (!script.error.empty()) return script.error;
    code = xtal::compileBytes(script.bytes, path);
    return xtal::hasException() ? xtal::exceptionText(xtal::takeException()) : std::string();
}

// The file's size and last change, to see that it was saved again.
std::pair<std::uintmax_t, std::filesystem::file_time_type> fileStamp(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const auto time = std::filesystem::last_write_time(path, error);
    return {size, time};
}

// Nobody can see an error box: waits until the file changes (or the process is told to quit),
// checking a few times a second.
void waitForChange(const std::string& path) {
    const auto before = fileStamp(path);
    while (fileStamp(path) == before) {
        if (platform::isQuitRequested()) std::exit(0);
        platform::sleepMs(kFileCheckMs);
    }
}

} // namespace

CXtalHost& CXtalHost::instance() {
    static CXtalHost host;
    return host;
}

CXtalHost::CXtalHost() {
    xtal::initialize({&streams_, &threads_, &files_, &characters_});
    // The catalogue in the user's language, in Shift-JIS like the names from scripts it quotes.
    xtal::installMessages(messages::language() == messages::Language::Japanese ? xtal::MessageLanguage::Japanese
                                                                               : xtal::MessageLanguage::English,
                          &platform::utf8ToSjis);
}

CXtalHost::~CXtalHost() {
    flushRepeatedErrors();
    libraryCodes_.clear();
    lastLoaded_ = xtal::Handle();
}

void CXtalHost::loadFile(const std::string& path) {
    std::error_code error;
    const bool onDisk = std::filesystem::exists(path, error) && !error;
    if (onDisk)
        loadFromDisk(path);
    else
        loadFromFileLayer(path);
}

void CXtalHost::loadFromDisk(const std::string& path) {
    xtal::Value code;
    bool boxUnavailableSaid = false;
    for (std::string text = compileDiskFile(path, code); !text.empty(); text = compileDiskFile(path, code)) {
        lastLoaded_ = xtal::Handle();
        if (isNoScriptFile(path)) { // no edit made while the box is open can make it compile
            writeLine(stderr, text);
            return;
        }
        const std::string caption = messages::text(kCompileErrorCaption);
        if (platform::getRunOptions().headless) {
            // The headless message box is standard error, and nobody can fix the file meanwhile.
            platform::showMessageBox(caption, text);
            std::exit(kHeadlessCompileErrorExit);
        }
        writeLine(stderr, text);
        if (!platform::showMessageBox(caption, text)) {
            if (!boxUnavailableSaid)
                diag::warn(path, "the error box cannot be shown; fix the file and save it, and it is compiled again");
            boxUnavailableSaid = true;
            waitForChange(path);
        }
        xtal::collectFull();
    }
    runLoaded(code);
}

void CXtalHost::loadFromFileLayer(const std::string& path) {
    const std::optional<std::string> bytes = platform::readWholeFile(path, platform::FileKind::Script);
    if (!bytes) return;
    const ConvertedScript script = convertScript(path, *bytes);
    if (!script.error.empty()) {
        // Packed files cannot be fixed while the game runs: said once, and the file is not loaded.
        lastLoaded_ = xtal::Handle();
        writeLine(stderr, script.error);
        return;
    }
    const xtal::Value code = xtal::compileBytes(script.bytes, path);
    if (xtal::hasException()) xtal::takeException(); // this path reports nothing
    runLoaded(code);
}

void CXtalHost::runLoaded(xtal::Value code) {
    lastLoaded_ = xtal::Handle(code);
    if (code.isNull()) return;
    xtal::runToplevel(code);
    // Left pending, a top-level error would surface at the next unrelated call and be blamed
    // on it (a scene's init), so it is reported here, where it happened.
    reportPendingError();
}

std::vector<std::string> CXtalHost::libraryScriptPaths() {
    std::vector<std::string> paths;
    const std::string list = std::filesystem::current_path().string() + "/data/xtal/define.txt";
    const platform::FileHandle file = platform::openFile(list, platform::FileKind::Data);
    if (!file) return paths;
    for (int number = 1; !platform::isFileEnd(file); ++number) {
        const std::string line = platform::readFileLine(file);
        // An empty line names the folder data/xtal/ itself, which can never compile.
        if (line.empty()) continue;
        const std::string path = "data/xtal/" + line;
        std::error_code error;
        if (!std::filesystem::exists(path, error) && platform::getFileSize(path) < 0)
            diag::warn("data/xtal/define.txt", "line {}: the library script {} does not exist",
                       {std::to_string(number), line});
        paths.push_back(path);
    }
    platform::closeFile(file);
    return paths;
}

void CXtalHost::loadLibraryScripts() {
    libraryCodes_.clear();
    for (const std::string& path : libraryScriptPaths()) {
        loadFile(path);
        libraryCodes_.push_back(lastLoaded_);
    }
}

void CXtalHost::flushRepeatedErrors() {
    for (const std::string& line : repeatedErrors_.flush()) writeLine(stdout, line);
}

namespace {

struct ReportedErrors {
    std::uint64_t count = 0;
    std::string last;
};

ReportedErrors& reportedErrors() {
    static ReportedErrors errors;
    return errors;
}

} // namespace

bool CXtalHost::reportPendingError() {
    if (!xtal::hasException()) return false;
    ReportedErrors& errors = reportedErrors();
    errors.last = xtal::exceptionText(xtal::takeException());
    ++errors.count;
    for (const std::string& line : instance().repeatedErrors_.report(errors.last, platform::getFrameCount() + 1))
        writeLine(stdout, line);
    return true;
}

std::uint64_t CXtalHost::errorCount() { return reportedErrors().count; }
const std::string& CXtalHost::lastErrorText() { return reportedErrors().last; }

void CXtalHost::callMember(xtal::Value code, const char* name, std::initializer_list<xtal::Value> args) {
    xtal::call(xtal::member(code, name), args);
    reportPendingError();
}
