// The headless frame loop: frame limit, screenshots before the flip, caption conversion, message box.
#include "graphics_golden.h"

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

using namespace platform;

TEST(SystemHeadless, FrameLimitAndScreenshotsOfTheRightFrame)
{
    EXPECT_EQ(processMessages(), -1) << "nothing to process before initialise";
    // One folder per process: the picture tests run this test in several processes at once.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestav_system_headless_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    RunOptions options;
    options.headless = true;
    options.frameLimit = 3;
    options.screenshots = {{2, (dir / "second.png").string()}, {3, (dir / "no_such_dir" / "third.png").string()}};
    ASSERT_EQ(configure(options), "");
    setCaption("Kestav \x83\x65\x83\x58\x83\x67"); // "Kestav テスト" in Shift-JIS
    setGraphicsMode(320, 200, 32, 60);
    setWindowMode(true);
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(getWindowCaptionUtf8(), "Kestav \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(getBackBufferSize(), (Size{320, 200}));

    int loops = 0;
    testing::internal::CaptureStderr();
    while (processMessages() != -1) {
        ++loops;
        setClearColour(loops * 10, 0, 0); // frame N is cleared to red N * 10
        clearScreen();
        flip();
        ASSERT_LT(loops, 10);
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loops, 3);
    EXPECT_EQ(getFrameCount(), 3);
    EXPECT_NE(messages.find("third.png"), std::string::npos) << "an unwritable screenshot is reported: " << messages;

    const golden::Picture shot = golden::readPng((dir / "second.png").string());
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    EXPECT_EQ(shot.pixels[0], 0xFF140000u);

    // Headless, the box is standard error, in the output encoding.
    for (const TextOutput output : {TextOutput::Utf8, TextOutput::Sjis}) {
        setTextOutput(output);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(showMessageBox("\x83\x65", "\x83\x58"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  output == TextOutput::Utf8 ? "\xE3\x83\x86: \xE3\x82\xB9\n" : "\x83\x65: \x83\x58\n");
    }

    shutdown();
    shutdown();
    EXPECT_FALSE(isInitialised());
    std::filesystem::remove_all(dir);
    configure(RunOptions{});
}
