// CXtalHost: the script language's environment, the loading of script files and the engine-wide
// reporting of script errors.
#pragma once

#include "script/Adapters.h"
#include "script/RepeatedErrors.h"

#include "xtal/Xtal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CXtalHost {
public:
    // Created on first use (the first step of start-up): initialises the language with the
    // engine's adapters and the Japanese message catalogue.
    static CXtalHost& instance();
    // Releases what the host holds; the language itself is left as it is at process exit.
    ~CXtalHost();
    CXtalHost(const CXtalHost&) = delete;
    CXtalHost& operator=(const CXtalHost&) = delete;

    // Loads, compiles and runs a script file (path absolute or relative to the working
    // directory): from disk when the path exists there, else through the file layer (archives).
    // Afterwards lastLoaded() holds its code.
    void loadFile(const std::string& path);
    // A file whose bytes are all UTF-8 is converted to Shift-JIS first (platform/Text.h).
    // A compile error opens a message box and the file is compiled again when it closes, until
    // it compiles; headless there is nobody to fix it, so the process ends with exit code 1.
    // When no box can be shown, the error stays on standard error and the file is compiled
    // again once it changes. A folder can never compile: its error is reported once.
    void loadFromDisk(const std::string& path);
    // Nothing happens when the file layer does not have the file (lastLoaded keeps its value);
    // a file that does not compile leaves lastLoaded null, silently.
    void loadFromFileLayer(const std::string& path);

    xtal::Value lastLoaded() const { return lastLoaded_.get(); }
    void releaseLastLoaded() { lastLoaded_ = xtal::Handle(); }

    // Loads every script named in data/xtal/define.txt (CR LF or LF lines of at most 255 bytes)
    // and keeps its code for the rest of the run. Empty lines are skipped; a name that exists
    // nowhere is warned about.
    void loadLibraryScripts();
    // The files data/xtal/define.txt names, in its order, as paths from the working directory.
    static std::vector<std::string> libraryScriptPaths();
    const std::vector<xtal::Handle>& libraryCodes() const { return libraryCodes_; }
    void replaceLibraryCodes(std::vector<xtal::Handle> codes) { libraryCodes_ = std::move(codes); }

    // Takes the pending script exception, if any, and writes its text and a line break to
    // standard output, flushed; an error repeating frame after frame is collapsed
    // (RepeatedErrors). True when there was one. The frame goes on either way.
    static bool reportPendingError();
    // Prints the counts of repeated errors not printed yet and forgets every error seen, so the
    // next one is printed in full (at the end of a run; the host's destruction does it too).
    void flushRepeatedErrors();
    // How many run-time errors were reported so far, and the text of the last one.
    static std::uint64_t errorCount();
    static const std::string& lastErrorText();
    // Calls member `name` of `code` with `args`, then reports a run-time error.
    static void callMember(xtal::Value code, const char* name, std::initializer_list<xtal::Value> args);

private:
    CXtalHost();
    // Runs a freshly compiled file's top level; an error there is reported like any run-time error.
    void runLoaded(xtal::Value code);


    StandardStreams streams_;
    SystemThreads threads_;
    DiskFiles files_;
    ShiftJisCharacters characters_;
    xtal::Handle lastLoaded_;
    std::vector<xtal::Handle> libraryCodes_;
    RepeatedErrors repeatedErrors_;
};
