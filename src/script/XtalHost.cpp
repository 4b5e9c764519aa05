#include "script/XtalHost.h"

#include "platform/File.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "util/Replay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kCompileErrorCaption = "コンパイルエラー。閉じる前に修正してください。";
constexpr int kHeadlessCompileErrorExit = 1;

// True when `text` is well-formed UTF-8.
bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The message box takes Shift-JIS like all game text. The language's catalogue texts are UTF-8,
// while file names and names from scripts are Shift-JIS bytes; a message that is well-formed
// UTF-8 is converted, anything else (Shift-JIS Japanese is almost never valid UTF-8) is passed
// as it is.
std::string messageBoxText(const std::string& text) { return isUtf8(text) ? platform::utf8ToSjis(text) : text; }

void writeLine(std::FILE* stream, const std::string& text) {
    if (replay::active()) return; // written when the frame first ran
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

CXtalHost& CXtalHost::instance() {
    static CXtalHost host;
    return host;
}

CXtalHost::CXtalHost() {
    xtal::initialize({&streams_, &threads_, &files_, &characters_});
    xtal::installMessages(xtal::MessageLanguage::Japanese);
}

CXtalHost::~CXtalHost() {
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
    xtal::Value code = xtal::compileFile(path);
    while (xtal::hasException()) {
        const std::string text = xtal::exceptionText(xtal::takeException());
        lastLoaded_ = xtal::Handle();
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) { // no edit can make a folder compile
            writeLine(stderr, text);
            return;
        }
        if (platform::getRunOptions().headless) {
            // The headless message box is standard error, and nobody can fix the file meanwhile.
            platform::showMessageBox(platform::utf8ToSjis(kCompileErrorCaption), messageBoxText(text));
            std::exit(kHeadlessCompileErrorExit);
        }
        writeLine(stderr, text);
        platform::showMessageBox(platform::utf8ToSjis(kCompileErrorCaption), messageBoxText(text));
        xtal::collectFull();
        code = xtal::compileFile(path);
    }
    runLoaded(code);
}

void CXtalHost::loadFromFileLayer(const std::string& path) {
    const std::optional<std::string> bytes = platform::readWholeFile(path);
    if (!bytes) return;
    const xtal::Value code = xtal::compileBytes(*bytes, path);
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

void CXtalHost::loadLibraryScripts() {
    libraryCodes_.clear();
    const std::string list = std::filesystem::current_path().string() + "/data/xtal/define.txt";
    const platform::FileHandle file = platform::openFile(list);
    if (!file) return;
    while (!platform::isFileEnd(file)) {
        const std::string line = platform::readFileLine(file);
        // An empty line names the folder data/xtal/ itself, which can never compile.
        if (line.empty()) continue;
        loadFile("data/xtal/" + line);
        libraryCodes_.push_back(lastLoaded_);
    }
    platform::closeFile(file);
}

bool CXtalHost::reportPendingError() {
    if (!xtal::hasException()) return false;
    writeLine(stdout, xtal::exceptionText(xtal::takeException()));
    return true;
}

void CXtalHost::callMember(xtal::Value code, const char* name, std::initializer_list<xtal::Value> args) {
    xtal::call(xtal::member(code, name), args);
    reportPendingError();
}
