/*
 * Starts another program with posix_spawnp and collects its exit code, optionally piping its
 * standard output back into a string. environmentWith builds the "NAME=value" list that a call
 * with inherit false passes as the whole environment. pointers turns both lists into the
 * null-terminated char* arrays posix_spawnp needs.
 */
#include "Subprocess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

extern char** environ;

namespace {

// The pointers borrow the strings' buffers, so `strings` must outlive their use. The final nullptr
// ends the array as exec expects.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        // The name keeps its '=', so "PATH=" matches "PATH=/x" but not "PATHEXT=/x".
        const std::string name = setting.substr(0, setting.find('=') + 1);
        bool replaced = false;
        for (const std::string& e : extra) replaced = replaced || e.rfind(name, 0) == 0;
        if (!replaced) result.push_back(setting);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

ProgramRun runProgram(const ProgramCall& call) {
    ProgramRun run;
    int pipeEnds[2] = {-1, -1};
    // If no pipe can be made, nothing is started and exitCode stays -1.
    if (call.capture && pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (call.capture) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        // The child's stdout becomes the write end; both original ends are closed in the child.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    }
    if (call.quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers(call.argv);
    std::vector<char*> envp = pointers(call.environment);
    pid_t pid = -1;
    const int error =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), call.inherit ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (call.capture) {
        // The parent's write end must close before reading, or read would never see end of file.
        close(pipeEnds[1]);
        if (error == 0) {
            char buffer[4096];
            ssize_t n;
            // An interrupted read is retried; the loop ends at end of file or another error.
            while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
        }
        close(pipeEnds[0]);
    }
    if (error != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
