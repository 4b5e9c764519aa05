// Command matching: the matcher over one history, and CCommand::match with consumption through
// CInput's frames (words handed in through the frame's key exchange, so no device is involved).
#include "actordata/Command.h"
#include "input/Input.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <vector>

namespace {

// Tests matchesDirection and matchPreset directly on InputHistory values, then CCommand::match
// through the CInput singleton, which keeps a history per pad along with consumed marks. frame
// feeds one frame's words through update's key-exchange callback. clearHistory pushes kFrames
// neutral frames so that no earlier test's presses remain, and since the singleton lives across
// tests, each test that uses it clears first. matchPreset answers with a history index counted
// back from the current frame as 0, or nullopt.
constexpr std::uint32_t D = 1, L = 2, R = 4, U = 8, DL = D | L, DR = D | R, B1 = 0x10, B2 = 0x20;
constexpr std::uint32_t LOOSE = CCommand::COMMAND_LOOSE;

// A history whose last word is the current frame: {oldest, ..., now}.
InputHistory historyOf(std::initializer_list<std::uint32_t> oldestFirst) {
    InputHistory history;
    // push adds the newest word, so the last word listed ends up at index 0.
    for (std::uint32_t word : oldestFirst) history.push(word);
    return history;
}

// Builds a preset whose directions are listed oldest entry first and whose buttons are all
// required. The casts let raw bit values outside the named enumerators through.
CCommand::commandPreset preset(std::vector<std::uint32_t> directions, std::vector<std::uint32_t> buttons,
                               int commandFrame, int buttonFrame, bool trigger) {
    CCommand::commandPreset p;
    for (std::uint32_t d : directions) p.command.push_back(static_cast<CCommand::commandType>(d));
    for (std::uint32_t b : buttons) p.button.push_back(static_cast<CCommand::buttonType>(b));
    p.command_frame = commandFrame;
    p.button_frame = buttonFrame;
    p.trigger = trigger;
    return p;
}

// Runs one input frame whose words are exactly `player0` and `player1`.
void frame(std::uint32_t player0, std::uint32_t player1 = 0) {
    // The callback ignores the words it is offered and returns exactly the two given, in place of
    // a device read. If update returns false, a fatal failure is recorded.
    ASSERT_TRUE(CInput::instance().update([&](const CInput::Words&) { return CInput::Words{player0, player1}; }));
}

// Forgets earlier tests' frames and consumed marks: 120 neutral frames fill the whole history.
void clearHistory() {
    // The history keeps kFrames words, so this many pushes leave no earlier frame in it.
    for (int i = 0; i < InputHistory::kFrames; ++i) frame(0);
}

} // namespace

// A plain direction entry needs exactly that direction, and buttons are ignored. The lenient bit
// lets extra directions through. Diagonals and values outside the named set need only their own
// bits.
TEST(CommandMatch, DirectionEntries) {
    const struct { const char* why; std::uint32_t entry, word; bool matches; } cases[] = {
        {"neutral: nothing held", 0, 0, true},
        {"neutral ignores buttons", 0, B1, true},
        {"neutral: a direction held", 0, U, false},
        {"down alone", D, D, true},
        {"down does not match down-left", D, DL, false},
        {"down does not match down-right", D, DR, false},
        {"down with the lenient bit matches down-left", D | LOOSE, DL, true},
        {"down with a button", D, D | B1, true},
        {"left does not match up-left", L, U | L, false},
        {"right does not match down-right", R, DR, false},
        {"right with the lenient bit matches down-right", R | LOOSE, DR, true},
        {"up does not match up-right", U, U | R, false},
        {"down-left needs both bits", DL, D, false},
        {"down-left has no extra condition", DL, DL | R, true},
        {"the lenient bit alone matches every frame", LOOSE, U | L | B2, true},
        {"lenient neutral matches every frame", LOOSE, D, true},
        {"a value outside the table needs its bits only", D | U, D | U | L, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCommand::matchesDirection(static_cast<CCommand::commandType>(c.entry), c.word), c.matches) << c.why;
}

// Worked example: for {B2, 0, B1} with buttons B1 and B2 in a 3-frame window, B1 is found at index
// 0 and B2 at index 2, so the answer is the older one, 2. With button_frame 1 the button must lie
// in the current frame.
TEST(CommandMatch, PresetsAgainstOneHistory) {
    // Down, down-right, right, then button 1 in the current frame. The parameter is the direction
    // window, counted back from the button frame: in {D, 0, DR, R|B1} with a window of 3, D lies
    // at index 3 and still counts.
    const auto quarterCircle = [](int commandFrame) { return preset({D, DR, R}, {B1}, commandFrame, 1, true); };
    const struct {
        const char* why;
        CCommand::commandPreset command;
        InputHistory history;
        std::optional<int> answer;
    } cases[] = {
        {"held button, no trigger: true while held", preset({}, {B1}, 0, 1, false), historyOf({B1, B1, B1}), 0},
        {"held button, no trigger: released now", preset({}, {B1}, 0, 1, false), historyOf({B1, 0}), std::nullopt},
        {"trigger on the press frame", preset({}, {B1}, 0, 1, true), historyOf({0, B1}), 0},
        {"trigger: held since the frame before", preset({}, {B1}, 0, 1, true), historyOf({0, B1, B1}), std::nullopt},
        {"trigger looks one frame past the window for the release", preset({}, {B1}, 0, 3, true),
         historyOf({0, B1, B1, B1}), 0},
        {"trigger: release two frames past the window", preset({}, {B1}, 0, 2, true), historyOf({0, B1, B1, B1}),
         std::nullopt},
        {"button found only within button_frame", preset({}, {B1}, 0, 2, false), historyOf({B1, 0, 0}), std::nullopt},
        {"a button shares one bit of its entry", preset({}, {B1 | B2}, 0, 1, false), historyOf({B2}), 0},
        {"button_frame 0 never matches", preset({}, {B1}, 0, 0, false), historyOf({B1}), std::nullopt},
        {"neither directions nor buttons: always", preset({}, {}, 0, 0, true), historyOf({}), 0},
        {"all buttons needed", preset({}, {B1, B2}, 0, 3, false), historyOf({B1, 0, 0}), std::nullopt},
        {"the oldest button frame is the consumption index", preset({}, {B1, B2}, 0, 3, false),
         historyOf({B2, 0, B1}), 2},
        {"quarter circle, right held on the button frame", quarterCircle(3), historyOf({D, DR, R | B1}), 0},
        {"quarter circle, frames between entries ignored", quarterCircle(8),
         historyOf({D, U, DR, 0, 0, R, R, R | B1}), 0},
        {"quarter circle, down on the last frame of the window", quarterCircle(3), historyOf({D, 0, DR, R | B1}), 0},
        {"quarter circle, down one frame outside", quarterCircle(3), historyOf({D, 0, 0, DR, R | B1}), std::nullopt},
        {"quarter circle out of order", quarterCircle(8), historyOf({DR, D, R | B1}), std::nullopt},
        {"one frame cannot serve two entries", preset({D, D}, {}, 5, 0, false), historyOf({D}), std::nullopt},
        {"two entries in two frames", preset({D, D}, {}, 5, 0, false), historyOf({D, 0, D}), 0},
        {"directions start at the oldest button frame", preset({D}, {B1, B2}, 1, 3, false),
         historyOf({D, B2, B1}), 1},
        {"a direction on a newer button frame does not count", preset({D}, {B1, B2}, 1, 3, false),
         historyOf({B2, D | B1}), std::nullopt},
        {"directions without buttons", preset({D, R}, {}, 2, 0, false), historyOf({D, R}), 0},
        {"exact down fails on down-left", preset({D}, {}, 1, 0, false), historyOf({DL}), std::nullopt},
        {"lenient down passes on down-left", preset({D | LOOSE}, {}, 1, 0, false), historyOf({DL}), 0},
        // Windows past the 120 kept frames are cut at the oldest: no read outside the history.
        {"direction window near the int limit", preset({D}, {}, INT_MAX, INT_MAX, false), historyOf({D, 0, 0}), 0},
        {"negative command window", preset({D}, {B1}, -5, 2, false), historyOf({D, B1}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CCommand::matchPreset(c.command, c.history), c.answer) << c.why;

    // The whole kept history with the button held but for the oldest frame.
    InputHistory held;
    // One neutral frame, then 119 held. The release sits at index 119, the oldest kept, and a
    // button_frame of 500 is cut to the kept history.
    held.push(0);
    for (int i = 1; i < InputHistory::kFrames; ++i) held.push(B1);
    EXPECT_EQ(CCommand::matchPreset(preset({}, {B1}, 0, 500, true), held), 0) << "release in the oldest frame";
    // With all 120 frames held, a release would have to be at index 120, which is not kept, so
    // nothing matches.
    InputHistory allHeld;
    for (int i = 0; i < InputHistory::kFrames; ++i) allHeld.push(B1);
    EXPECT_EQ(CCommand::matchPreset(preset({}, {B1}, 0, 120, true), allHeld), std::nullopt) << "no release kept";
}

// Two trigger presets on the same button both answer true in the press frame. The mark then left
// on the press keeps later frames from matching again, even though the release is still inside the
// 10-frame window. hold has no trigger and answers true on every held frame.
TEST(CommandMatch, TriggerFiresOncePerPressThroughConsumption) {
    CCommand commands;
    commands.command_map["jab"] = preset({}, {B1}, 0, 10, true);
    commands.command_map["strong"] = preset({}, {B1}, 0, 10, true);
    commands.command_map["hold"] = preset({}, {B1}, 0, 1, false);
    clearHistory();
    const struct { std::uint32_t word; bool jab, strong, hold; } frames[] = {
        {0, false, false, false},
        {B1, true, true, true},   // the press: both triggers on the button answer true in this frame
        {B1, false, false, true}, // still held: the release lies inside the window, but was marked held
        {B1, false, false, true},
        {0, false, false, false},
        {B1, true, true, true},   // a new press
    };
    int n = 0;
    for (const auto& f : frames) {
        // Each frame is fed before the question, so match sees that word at index 0.
        frame(f.word);
        EXPECT_EQ(commands.match("jab", 0, false), f.jab) << "frame " << n;
        EXPECT_EQ(commands.match("strong", 0, false), f.strong) << "frame " << n;
        EXPECT_EQ(commands.match("hold", 0, false), f.hold) << "frame " << n;
        ++n;
    }
}

// On pad 1 with the turned flag, match mirrors the words before matching. So down, down-left, left
// plus B1 reads as down, down-right, right plus B1 and fits forward.
TEST(CommandMatch, PadsMirrorAndNames) {
    CCommand commands;
    commands.command_map["forward"] = preset({D, DR, R}, {B1}, 10, 1, true);
    clearHistory();
    for (std::uint32_t word : {D, DL, L | B1}) frame(0, word); // player 1 turns towards the left
    EXPECT_TRUE(commands.match("forward", 1, true)) << "a turned actor enters the mirrored motion";
    EXPECT_FALSE(commands.match("forward", 1, false));
    EXPECT_FALSE(commands.match("forward", 0, true)) << "player 0 pressed nothing";
    EXPECT_FALSE(commands.match("Forward", 1, true)) << "names are case-sensitive";
    EXPECT_FALSE(commands.match("forward", 2, true)) << "only pads 0 and 1 have histories";
    EXPECT_FALSE(commands.match("forward", -1, true));
    EXPECT_FALSE(CCommand{}.match("forward", 0, false)) << "an empty table";

    // The mirrored copy: right wins over left, so left+right together reads as left only.
    const struct { std::uint32_t word, mirrored; } mirrors[] = {
        {R, L}, {L, R}, {L | R, L}, {D | B2, D | B2}, {U | R | B1, U | L | B1}, {0, 0},
    };
    // Down, up and buttons pass unchanged. Worked example: L|R gives L, and U|R|B1 gives U|L|B1.
    for (const auto& m : mirrors) EXPECT_EQ(mirrorWord(m.word), m.mirrored) << m.word;
}
