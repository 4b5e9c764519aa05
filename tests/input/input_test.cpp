// CInput fed by the real scripted-input path: the platform reads an --input file frame by frame,
// and keys and pad inputs go through the same keyboard table and pad words as devices.
#include "input/Input.h"
#include "platform/Graphics.h"
#include "platform/Input.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t D = 1, L = 2, R = 4, U = 8;

struct Frame {
    std::uint32_t word0, mirrored0, word1;
};

// One headless platform run on a scripted-input file.
class ScriptedFrames : public ::testing::Test {
protected:
    void TearDown() override {
        platform::shutdown();
        platform::configure(platform::RunOptions{});
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }

    // Starts the platform on `script` and forgets earlier frames and consumed marks.
    void start(const std::string& script) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestav-input-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ + "/in.txt", std::ios::binary) << script;
        platform::RunOptions options;
        options.headless = true;
        options.inputScript = folder_ + "/in.txt";
        ASSERT_EQ(platform::configure(options), "");
        CInput& input = CInput::instance();
        ASSERT_EQ(platform::initialise(), 0);
        for (int i = 0; i < InputHistory::kFrames; ++i) input.update([](const CInput::Words&) { return CInput::Words{}; });
    }

    // One frame as the engine runs it: messages (which apply the frame's scripted input), then the
    // input update; the flip counts the frame. Answers what update answered.
    bool step() {
        EXPECT_EQ(platform::processMessages(), 0);
        const bool goOn = CInput::instance().update();
        platform::flip();
        return goOn;
    }

    std::vector<Frame> run(int frames) {
        std::vector<Frame> seen;
        const CInput& input = CInput::instance();
        for (int f = 0; f < frames; ++f) {
            EXPECT_TRUE(step()) << "frame " << f + 1;
            seen.push_back({input.history(0, false)[0], input.history(0, true)[0], input.history(1, false)[0]});
        }
        return seen;
    }

private:
    std::string folder_;
};

} // namespace

TEST_F(ScriptedFrames, KeysAndPadsBecomeTheTwoPlayersWords) {
    start("1 +LEFT\n1 +RIGHT\n"          // both horizontal keys: left only in the mirrored copy
          "2 -LEFT\n"                      // right alone mirrors to left
          "3 -RIGHT\n3 +Z\n3 +NUMPAD8\n"   // the numeric pad is pad 2's, not pad 1's
          "4 -Z\n4 -NUMPAD8\n4 +PAD1.DOWN\n4 +PERIOD\n"
          "5 -PAD1.DOWN\n5 -PERIOD\n5 +PAD2.BUTTON3\n5 +BACKSLASH\n" // pad 2 and its key on one bit
          "6 -PAD2.BUTTON3\n6 -BACKSLASH\n6 +PAD3.BUTTON1\n");      // pad 3 reaches no player
    const std::vector<Frame> frames = run(6);
    const Frame expected[] = {
        {L | R, L, 0}, {R, L, 0}, {0x10, 0x10, U}, {D, D, 0x10}, {0, 0, 0x40}, {0, 0, 0},
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].word0, expected[i].word0) << "frame " << i + 1;
        EXPECT_EQ(frames[i].mirrored0, expected[i].mirrored0) << "frame " << i + 1;
        EXPECT_EQ(frames[i].word1, expected[i].word1) << "frame " << i + 1;
    }
    // Entry k is the word of k frames ago; the history before the run is still zero.
    const InputHistory& history = CInput::instance().history(0, false);
    EXPECT_EQ(history[5], L | R);
    EXPECT_EQ(history[3], 0x10u);
    EXPECT_EQ(history[6], 0u);
    EXPECT_EQ(CInput::instance().history(1, true)[1], 0x40u);
}

TEST_F(ScriptedFrames, KeyConfigurationRemapsPadButtonsButNotKeys) {
    start("1 +PAD1.BUTTON3\n"
          "2 -PAD1.BUTTON3\n2 +C\n"                            // C is pad 1's button 3 on the keyboard
          "3 -C\n3 +PAD2.BUTTON3\n"
          "4 +PAD1.BUTTON3\n");
    CInput& input = CInput::instance();
    ASSERT_TRUE(step());
    EXPECT_EQ(input.history(0, false)[0], 0x40u);
    input.setKeyConfig(0, 0x10, 0x40);
    EXPECT_EQ(input.history(0, false)[0], 0x10u) << "stored words are remapped at once";
    EXPECT_EQ(input.history(0, true)[0], 0x10u);
    const std::vector<Frame> frames = run(3);
    EXPECT_EQ(frames[0].word0, 0x40u) << "pad 1's keys are not remapped";
    EXPECT_EQ(frames[1].word1, 0x40u) << "player 1 has a table of its own";
    EXPECT_EQ(frames[2].word0, 0x10u) << "pad 1's button 3 reads as button 1";
    EXPECT_EQ(frames[2].word1, 0x40u);

    // Entries test the word before remapping, in the order their logical bits were configured.
    input.setKeyConfig(1, 0x20, 0x40);
    input.setKeyConfig(1, 0x80, 0x40);
    EXPECT_EQ(input.remap(1, 0x40), 0x20u | 0x80u);
    input.setKeyConfig(1, 0x20, 0x100); // replaces the entry in its place
    EXPECT_EQ(input.remap(1, 0x140), 0x20u | 0x80u);
    EXPECT_EQ(input.remap(1, 0x200 | R), 0x200u | R);

    // Later tests start without a configuration: entries with no physical bit never apply.
    for (auto [pad, logical] : {std::pair{0, 0x10u}, {1, 0x20u}, {1, 0x80u}}) input.setKeyConfig(pad, logical, 0);
    EXPECT_EQ(input.remap(0, 0x40), 0x40u);
}

TEST_F(ScriptedFrames, ConsumedButtonsAreMarkedBeforeTheNextWord) {
    start("1 +Z\n");
    CInput& input = CInput::instance();
    input.consume(0, 0x10, 3);
    input.consume(0, 0x10, 2); // the larger index stays
    input.consume(1, 0x20, 118);
    ASSERT_TRUE(step());
    for (bool mirrored : {false, true}) {
        const InputHistory& h = input.history(0, mirrored);
        EXPECT_EQ(h[0], 0x10u) << "the new word";
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(h[i], 0u) << "index " << i;
        for (int i = 4; i < InputHistory::kFrames; ++i) ASSERT_EQ(h[i], 0x10u) << "index " << i;
        EXPECT_EQ(input.history(1, mirrored)[119], 0x20u);
        EXPECT_EQ(input.history(1, mirrored)[118], 0u);
    }
    ASSERT_TRUE(step());
    EXPECT_EQ(input.history(0, false)[4], 0u) << "marks are applied once";
}

TEST_F(ScriptedFrames, EscapeEndsTheFrameBeforeAnyWordIsPushed) {
    start("1 +RIGHT\n2 +ESCAPE\n");
    ASSERT_TRUE(step());
    EXPECT_FALSE(step());
    EXPECT_EQ(CInput::instance().history(0, false)[0], R) << "frame 2 pushed nothing";
}

TEST_F(ScriptedFrames, GetInputSingleReadsOnePadNow) {
    start("1 +Z\n"
          "2 +PAD1.BUTTON2\n"
          "3 -Z\n3 -PAD1.BUTTON2\n3 +RIGHT\n3 +PAD1.UP\n"
          "4 +PAD8.BUTTON24\n4 +PERIOD\n");
    const CInput& input = CInput::instance();
    const struct { int frame, pad; bool padOnly; std::uint32_t answer; } cases[] = {
        {1, 0, false, 0x10}, {1, 0, true, 0}, {1, 1, false, 0},
        {2, 0, false, 0x10}, {2, 0, true, 0x20}, // the lowest button
        {3, 0, false, 0},                        // directions are ignored
        {4, 7, true, 0x8000000}, {4, 1, false, 0x10}, {4, 1, true, 0},
    };
    int frame = 0;
    for (const auto& c : cases) {
        while (frame < c.frame) {
            ASSERT_TRUE(step());
            ++frame;
        }
        EXPECT_EQ(input.getInputSingle(c.pad, c.padOnly), c.answer) << "frame " << c.frame << " pad " << c.pad;
    }
}
