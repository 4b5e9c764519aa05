// xtal: the language's command line.
//   xtal FILE [ARGS...]            runs FILE with ARGS as `arg` (exit 1 and the error on stderr on failure)
//   xtal -e CODE                   runs CODE
//   xtal --compile IN -o OUT       writes IN's serialised bytecode to OUT (a UTF-8 source converted to Shift-JIS)
//   xtal --test FILE...            runs lib::test style files; the last line is "N passed, N failed"
// With XTAL_GC_STRESS=N in the environment the collector does N units of work at every safe
// point (tests use it to catch a store that skips the write barrier).
#include "xtal/Xtal.h"

#include "Vm.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: xtal FILE [ARGS...]\n"
                 "       xtal -e CODE\n"
                 "       xtal --compile IN.xtal -o OUT.byte\n"
                 "       xtal --test FILE...\n";
    return 2;
}

// Prints the pending exception on standard error; returns the exit status for it.
int reportFailure() {
    xtal::Value e = xtal::takeException();
    std::cerr << xtal::exceptionText(e) << "\n";
    return 1;
}

// XTAL_GC_STRESS: a positive number of work units per step; anything else leaves it off.
void applyGcStress() {
    const char* v = std::getenv("XTAL_GC_STRESS");
    if (!v) return;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n > 0) xtal::vm().gc.setStress(static_cast<std::size_t>(n));
}

int finish(int status) {
    xtal::uninitialize();
    std::fflush(stdout);
    return status;
}

int runCode(xtal::Value code, const std::vector<std::string>& args) {
    if (xtal::hasException()) return reportFailure();
    xtal::Handle keep(code);
    std::vector<xtal::Value> values;
    for (const auto& a : args) values.push_back(xtal::makeString(a));
    xtal::call(code, values.data(), values.size());
    return xtal::hasException() ? reportFailure() : 0;
}

// `text` converted by iconv from `from` to `to`; false when a character cannot be converted
// (`failedAt` is then its byte offset).
bool convertText(std::string& text, const char* to, const char* from, std::size_t& failedAt) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return true; // no converter here: the bytes stay
    std::string out;
    char* in = text.data();
    std::size_t inLeft = text.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            failedAt = static_cast<std::size_t>(in - text.data());
            break;
        }
    }
    iconv_close(cd);
    if (ok) text = std::move(out);
    return ok;
}

// Script text is Shift-JIS, as in the engine, which converts a source saved in UTF-8 when it
// reads it. Bytecode keeps the strings it was compiled with, so a source whose bytes are all
// UTF-8 is converted the same way before it is compiled; any other source is Shift-JIS already.
bool toShiftJis(std::string& source, const std::string& name) {
    if (source.rfind("xtal", 0) == 0) return true;
    std::string check = source;
    std::size_t at = 0;
    if (!convertText(check, "UTF-32LE", "UTF-8", at)) return true; // not UTF-8
    if (source.rfind("\xEF\xBB\xBF", 0) == 0) source.erase(0, 3);
    if (convertText(source, "CP932", "UTF-8", at)) return true;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + at, '\n'));
    std::cerr << name << ":" << line << ": a character Shift-JIS cannot hold; replace it\n";
    return false;
}

int compileTo(const std::string& in, const std::string& out) {
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::cerr << "xtal: cannot open " << in << "\n";
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!toShiftJis(source, in)) return 1;
    std::string bytes = xtal::compileToBytecode(source, in);
    if (xtal::hasException()) return reportFailure();
    std::ofstream o(out, std::ios::binary);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!o) {
        std::cerr << "xtal: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}

int runTests(const std::vector<std::string>& files) {
    xtal::Value test = xtal::member(xtal::libNamespace(), "test");
    xtal::Value list = xtal::makeArray(files.size());
    xtal::Handle keep(list);
    for (const auto& f : files) xtal::arrayPush(list, xtal::makeString(f));
    xtal::callMethod(test, "run_files", {list});
    if (xtal::hasException()) return reportFailure();
    std::int32_t passed = xtal::toInt(xtal::callMethod(test, "ok_count"));
    std::int32_t failed = xtal::toInt(xtal::callMethod(test, "fail_count"));
    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    static xtal::Adapters adapters = xtal::defaultAdapters();
    xtal::initialize(adapters);
    xtal::installMessages(xtal::MessageLanguage::English);
    applyGcStress();

    const std::string& first = args[0];
    if (first == "-e") {
        if (args.size() < 2) return finish(usage());
        return finish(runCode(xtal::compileBytes(args[1], "<-e>"), {args.begin() + 2, args.end()}));
    }
    if (first == "--compile") {
        if (args.size() != 4 || args[2] != "-o") return finish(usage());
        return finish(compileTo(args[1], args[3]));
    }
    if (first == "--test") {
        if (args.size() < 2) return finish(usage());
        return finish(runTests({args.begin() + 1, args.end()}));
    }
    if (!first.empty() && first[0] == '-') return finish(usage());
    return finish(runCode(xtal::compileFile(first), {args.begin() + 1, args.end()}));
}
