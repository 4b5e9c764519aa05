// xtal-expect: runs one .xtal file through the xtal tool and checks the expectations written in
// its comments. Usage: xtal-expect XTAL_TOOL FILE.xtal
//   // expect: TEXT               the next line printed to standard output is TEXT
//   // expect error: XRE1015      the run fails and its error text names the key
//   // expect compile error: XCE1005
// Output lines are compared in order; the run must print exactly the expected lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    bool compileError = false;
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
    const std::string out = "// expect: ", err = "// expect error: ", cerr = "// expect compile error: ";
    while (std::getline(in, line)) {
        line = trimRight(line);
        if (auto p = line.find(cerr); p != std::string::npos) {
            e.errorKey = line.substr(p + cerr.size());
            e.compileError = true;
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
    if (argc != 3) {
        std::cerr << "usage: xtal-expect XTAL_TOOL FILE.xtal\n";
        return 2;
    }
    const std::string tool = argv[1], file = argv[2];
    Expectations want = readExpectations(file);

    char outPath[] = "/tmp/xtal-expect-out-XXXXXX";
    char errPath[] = "/tmp/xtal-expect-err-XXXXXX";
    int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    if (outFd < 0 || errFd < 0) {
        std::cerr << "xtal-expect: cannot create temporary files\n";
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args = {const_cast<char*>(tool.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), environ) != 0) {
        std::cerr << "xtal-expect: cannot start " << tool << "\n";
        return 2;
    }
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    std::string out = slurp(outPath), err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);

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
    } else {
        if (exitedNormally && code == 0) fail("expected error " + want.errorKey + ", the run succeeded");
        else if (err.find(want.errorKey) == std::string::npos) fail("expected error " + want.errorKey + " in the error text");
    }
    if (!ok) {
        std::cerr << "--- standard output ---\n" << out << "--- standard error ---\n" << err;
        return 1;
    }
    return 0;
}
