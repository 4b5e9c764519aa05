// One real window: the engine under Xvfb, its caption and size read from outside with xwininfo.
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

std::string capture(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// An X server of our own on a display number it picks itself, so parallel tests never collide.
class Xvfb {
public:
    Xvfb() {
        int channel[2];
        if (pipe(channel) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Close the read end first: it may itself be descriptor 3.
        posix_spawn_file_actions_addclose(&actions, channel[0]);
        posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        // Xvfb writes its display number and a line break once it accepts clients.
        std::string number;
        for (char c; read(channel[0], &c, 1) == 1 && c != '\n';) number += c;
        close(channel[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    std::string display_;
    pid_t pid_ = -1;
};

TEST(Window, CaptionAndSizeSeenFromOutside) {
    if (std::system("command -v Xvfb >/dev/null && command -v xwininfo >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running());

    GameFolder game;
    game.write("data/system/system.xtal", "TITLE: \"Kestav Window Test\"; SCREEN_WIDTH: 320; SCREEN_HEIGHT: 200;");
    game.write("data/scene/start.xtal", "init: fun(scene) { }\npassive: fun(scene) { }\n");
    setenv("DISPLAY", x.display().c_str(), 1);
    // SDL's X11 and D-Bus back ends keep a few allocations until exit, from libraries loaded at
    // run time that no suppression can name: no leak check for this one windowed run.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string previous = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (previous.empty() ? "detect_leaks=0" : previous + ":detect_leaks=0").c_str(), 1);
    const pid_t engine = spawn({enginePath(), "--frames", "600", game.path().string()});
    if (sanitizer)
        setenv("ASAN_OPTIONS", previous.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_GT(engine, 0);

    std::string info;
    for (int i = 0; i < 100 && info.find("Width:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        info = capture("xwininfo -display " + x.display() + " -name 'Kestav Window Test' 2>/dev/null");
    }
    kill(engine, SIGTERM); // the window closes as if the user closed it
    int status = 0;
    waitpid(engine, &status, 0);
    unsetenv("DISPLAY");

    std::smatch width, height;
    ASSERT_TRUE(std::regex_search(info, width, std::regex("Width: (\\d+)"))) << info;
    ASSERT_TRUE(std::regex_search(info, height, std::regex("Height: (\\d+)"))) << info;
    EXPECT_EQ("320", width[1].str());
    EXPECT_EQ("200", height[1].str());
    EXPECT_TRUE(WIFEXITED(status)) << "the engine ends through its normal exit path";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
