// xtal: the language's command line.
//   xtal FILE [ARGS...]            runs FILE with ARGS as `arg` (exit 1 and the error on stderr on failure)
//   xtal -e CODE                   runs CODE
//   xtal --compile IN -o OUT       writes IN's serialised bytecode to OUT
//   xtal --test FILE...            runs lib::test style files; the last line is "N passed, N failed"
// With XTAL_GC_STRESS=N in the environment the collector does N units of work at every safe
// point (tests use it to catch a store that skips the write barrier).
#include "xtal/Xtal.h"

#include "Vm.h"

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

int compileTo(const std::string& in, const std::string& out) {
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::cerr << "xtal: cannot open " << in << "\n";
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
