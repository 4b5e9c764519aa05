// xtal-expect: runs one .xtal file through the xtal tool and checks the expectations written in
// its comments. Usage: xtal-expect [--bytecode] XTAL_TOOL FILE.xtal
//   // expect: TEXT               the next line printed to standard output is TEXT
//   // expect error: XRE1015      the run fails and its error text contains XRE1015
//   // expect compile error: XCE1005
// Output lines are compared in order; the run must print exactly the expected lines.
// With --bytecode the file is first compiled to serialised bytecode (xtal --compile) and the
// bytecode runs instead, against the same expectations.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Expectations {
    std::vector<std::string> lines;
    std::string errorKey;  // empty when the run must succeed
};

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// Reads the marks; "expect:" may follow code on the same line, so search anywhere on the line.
Expectations readExpectations(const std::string& path) {
    Expectations e;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    const std::string out = "// expect: ", err = "// expect error: ", compileErr = "// expect compile error: ";
    while (std::getline(in, line)) {
        line = trimRight(line);
        if (auto p = line.find(compileErr); p != std::string::npos) {
            e.errorKey = line.substr(p + compileErr.size());
        } else if (auto p2 = line.find(err); p2 != std::string::npos) {
            e.errorKey = line.substr(p2 + err.size());
        } else if (auto p3 = line.find(out); p3 != std::string::npos) {
            e.lines.push_back(line.substr(p3 + out.size()));
        } else if (line.size() >= 10 && line.compare(line.size() - 10, 10, "// expect:") == 0) {
            e.lines.emplace_back();  // an expected empty line
        }
    }
    return e;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string temporaryFile(const char* kind) {
    std::string path = std::string("/tmp/xtal-expect-") + kind + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    return path;
}

// Runs `args` with standard output and error captured; the wait status, or -1.
int runCaptured(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string outPath = temporaryFile("out"), errPath = temporaryFile("err");
    if (outPath.empty() || errPath.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    out = slurp(outPath);
    err = slurp(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return status;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(trimRight(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(trimRight(cur));
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool bytecode = !args.empty() && args[0] == "--bytecode";
    if (bytecode) args.erase(args.begin());
    if (args.size() != 2) {
        std::cerr << "usage: xtal-expect [--bytecode] XTAL_TOOL FILE.xtal\n";
        return 2;
    }
    const std::string tool = args[0], file = args[1];
    Expectations want = readExpectations(file);

    std::string runFile = file, out, err;
    if (bytecode) {
        runFile = temporaryFile("byte");
        int st = runFile.empty() ? -1 : runCaptured({tool, "--compile", file, "-o", runFile}, out, err);
        if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            if (!runFile.empty()) unlink(runFile.c_str());
            std::cerr << file << ": compiling to bytecode failed\n" << err;
            return 1;
        }
    }
    int status = runCaptured({tool, runFile}, out, err);
    if (bytecode) unlink(runFile.c_str());
    if (status == -1) {
        std::cerr << "xtal-expect: cannot run " << tool << "\n";
        return 2;
    }

    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::cerr << file << ": " << why << "\n";
        ok = false;
    };
    bool exitedNormally = WIFEXITED(status);
    int code = exitedNormally ? WEXITSTATUS(status) : -1;
    if (!exitedNormally) fail("the tool did not exit normally (signal " + std::to_string(WTERMSIG(status)) + ")");

    std::vector<std::string> got = splitLines(out);
    for (size_t i = 0; i < std::max(got.size(), want.lines.size()); ++i) {
        if (i >= got.size()) {
            fail("line " + std::to_string(i + 1) + ": expected \"" + want.lines[i] + "\", output ended");
            break;
        }
        if (i >= want.lines.size()) {
            fail("line " + std::to_string(i + 1) + ": unexpected output \"" + got[i] + "\"");
            break;
        }
        if (got[i] != want.lines[i]) {
            fail("line " + std::to_string(i + 1) + ": expected \"" + want.lines[i] + "\", got \"" + got[i] + "\"");
            break;
        }
    }
    if (want.errorKey.empty()) {
        if (exitedNormally && code != 0) fail("the run failed (exit " + std::to_string(code) + ")");
    } else if (exitedNormally && code == 0) {
        fail("expected error " + want.errorKey + ", the run succeeded");
    } else if (err.find(want.errorKey) == std::string::npos) {
        fail("expected error " + want.errorKey + " in the error text");
    }
    if (!ok) {
        std::cerr << "--- standard output ---\n" << out << "--- standard error ---\n" << err;
        return 1;
    }
    return 0;
}
