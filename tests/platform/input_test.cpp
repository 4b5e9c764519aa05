// Keyboard codes, the keyboard-to-pad table, pads through SDL virtual joysticks, and scripted input.
#include "platform/Input.h"
#include "platform/internal/Hooks.h"
#include "platform/internal/ScanCodes.h"
#include "platform/internal/ScriptedInput.h"
#include "file_test_support.h"

#include <SDL.h>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds a bare key event with only its type and scancode set and hands it straight to the input
// handler rather than to SDL's queue, so the key table changes before the next line reads it.
void sendKey(SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = scancode;
    internal::inputHandleEvent(event);
}

// Opens the input devices; pads need no window, so this runs headless.
class Input : public ::testing::Test {
protected:
    // Configuring with an empty path means no script is read; configuring comes before opening,
    // and resetting the key table gives every test the default keyboard-to-pad assignments.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(internal::inputConfigure("", error));
        internal::inputOpen(true);
        resetKeyTable();
    }
    // Reconfiguring with an empty path after closing keeps an input file set by one test from
    // carrying into the next.
    void TearDown() override {
        internal::inputClose();
        std::string error;
        internal::inputConfigure("", error);
    }
    // Drains SDL's queue through the same handler as key events, so the attaching or removal of a
    // virtual joystick reaches the input layer; until then a new stick is not a pad.
    void pumpDeviceEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) internal::inputHandleEvent(event);
    }
};

} // namespace

// Keys map to DirectInput-style codes, and a key outside the table, such as the unknown scancode
// or audio play, maps to 0.
TEST(ScanCodes, SdlKeysMapToDirectInputCodes) {
    const struct { SDL_Scancode key; int code; } kCases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_SEMICOLON, 0x27},
        {SDL_SCANCODE_APOSTROPHE, 0x92}, // ':' on Japanese keyboards
        {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_2, 0x50},
        {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
        {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_AUDIOPLAY, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(internal::directInputCode(c.key), c.code) << SDL_GetScancodeName(c.key);

    // Every key the table knows has a code of its own, except two names for the same key.
    std::array<int, 256> owners{};
    // Code 0 means no code, so the if skips it; every code must be below 256 to index owners.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (int code = internal::directInputCode(static_cast<SDL_Scancode>(s))) ++owners[code];
    // Codes 0x2B and 0x70 may be shared by several scancodes; any other code must belong to at
    // most one.
    for (int code = 0; code < 256; ++code)
        if (code != 0x2B && code != 0x70) {
            EXPECT_LE(owners[code], 1) << "code " << code;
        }
}

// Z is bit 0x10 and Right is bit 4 of pad 1, so pad 1 reads 0x14 with keys and nothing from
// devices.
TEST_F(Input, KeyEventsFeedTheKeyTableAndTheDefaultPadKeys) {
    sendKey(SDL_SCANCODE_Z, true);
    sendKey(SDL_SCANCODE_RIGHT, true);
    EXPECT_TRUE(isKeyDown(0x2C));
    EXPECT_TRUE(readAllKeys()[0xCD]);
    EXPECT_EQ(readPad(1), 0x10u | 4u);
    EXPECT_EQ(readPad(1, PadSelect::KeysOnly), 0x10u | 4u);
    EXPECT_EQ(readPad(1, PadSelect::PadOnly), 0u) << "no pad is connected";
    EXPECT_EQ(readPad(2), 0u) << "pad 2 has no keys by default";
    sendKey(SDL_SCANCODE_Z, false);
    sendKey(SDL_SCANCODE_RIGHT, false);
    EXPECT_EQ(readPad(1), 0u);

    // Cursor and numeric pad keys give the same direction bits, and Return, having no default
    // assignment, gives 0.
    const struct { SDL_Scancode key; std::uint32_t bit; } kDefaults[] = {
        {SDL_SCANCODE_DOWN, 1}, {SDL_SCANCODE_KP_2, 1}, {SDL_SCANCODE_LEFT, 2}, {SDL_SCANCODE_KP_4, 2},
        {SDL_SCANCODE_RIGHT, 4}, {SDL_SCANCODE_KP_6, 4}, {SDL_SCANCODE_UP, 8}, {SDL_SCANCODE_KP_8, 8},
        {SDL_SCANCODE_Z, 0x10}, {SDL_SCANCODE_X, 0x20}, {SDL_SCANCODE_C, 0x40}, {SDL_SCANCODE_A, 0x80},
        {SDL_SCANCODE_S, 0x100}, {SDL_SCANCODE_D, 0x200}, {SDL_SCANCODE_Q, 0x400}, {SDL_SCANCODE_W, 0x800},
        {SDL_SCANCODE_ESCAPE, 0x1000}, {SDL_SCANCODE_SPACE, 0x2000}, {SDL_SCANCODE_RETURN, 0},
    };
    // Each key is released before the next is pressed, so the word holds that key's bit alone.
    for (const auto& c : kDefaults) {
        sendKey(c.key, true);
        EXPECT_EQ(readPad(1), c.bit) << SDL_GetScancodeName(c.key);
        sendKey(c.key, false);
    }
}

TEST_F(Input, KeyToPadAssignmentsReplaceABitsKeys) {
    // The arguments are pad, bit, then four key codes; -1 fills an unused slot.
    setKeyToPad(1, 8, 0xC8, -1, -1, -1); // up: cursor up only
    setKeyToPad(2, 0x100, 0x92, 0x27, -1, 300); // button 5 of pad 2: colon or semicolon; 300 is no key
    // Assigning keys to a bit replaces all of its earlier keys, so numeric pad 8 no longer sets
    // bit 8.
    sendKey(SDL_SCANCODE_KP_8, true);
    EXPECT_EQ(readPad(1), 0u) << "numeric pad 8 lost its bit";
    sendKey(SDL_SCANCODE_KP_8, false);
    // Semicolon (0x27) now sets bit 0x100 of pad 2 only; pad 1 has no assignment for it.
    sendKey(SDL_SCANCODE_SEMICOLON, true);
    EXPECT_EQ(readPad(2), 0x100u);
    EXPECT_EQ(readPad(2, PadSelect::PadOnly), 0u);
    EXPECT_EQ(readPad(1), 0u);
    sendKey(SDL_SCANCODE_SEMICOLON, false);
    // An assignment for a pad past 2 is ignored, so Z sets nothing on pad 3.
    setKeyToPad(3, 0x10, 0x2C, -1, -1, -1); // only pads 1 and 2 have keys
    sendKey(SDL_SCANCODE_Z, true);
    EXPECT_EQ(readPad(3), 0u);
    sendKey(SDL_SCANCODE_Z, false);

    // Resetting brings back the default table, so numeric pad 8 is up again.
    resetKeyTable();
    sendKey(SDL_SCANCODE_KP_8, true);
    EXPECT_EQ(readPad(1), 8u);
    sendKey(SDL_SCANCODE_KP_8, false);
    // Pad numbers outside the pads, here 0 and 9, read 0.
    EXPECT_EQ(readPad(0), 0u);
    EXPECT_EQ(readPad(9), 0u);
}

TEST_F(Input, VirtualJoysticksGivePadWords) {
    // A plain joystick: two axes, a hat and 24 buttons.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 24, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    pumpDeviceEvents();

    // Positive Y is down (1), negative X is left (2), positive X is right (4), and up is 8; ±8000
    // lies inside the dead zone. Button index k gives 0x10 << k: index 9 gives 0x2000 and index 23
    // gives 0x8000000.
    const struct { const char* why; Sint16 x, y; Uint8 hat; int button; std::uint32_t word; } kCases[] = {
        {"at rest", 0, 0, SDL_HAT_CENTERED, -1, 0},
        {"inside the dead zone", 8000, -8000, SDL_HAT_CENTERED, -1, 0},
        {"down", 0, 32767, SDL_HAT_CENTERED, -1, 1},
        {"left", -32768, 0, SDL_HAT_CENTERED, -1, 2},
        {"right and up", 30000, -30000, SDL_HAT_CENTERED, -1, 4 | 8},
        {"hat up-left", 0, 0, SDL_HAT_LEFTUP, -1, 2 | 8},
        {"button 1", 0, 0, SDL_HAT_CENTERED, 0, 0x10},
        {"button 10", 0, 0, SDL_HAT_CENTERED, 9, 0x2000},
        {"button 24", 0, 0, SDL_HAT_CENTERED, 23, 0x8000000},
    };
    // Every axis, the hat and all 24 buttons are set on each case so nothing is carried over, and
    // SDL_JoystickUpdate makes the virtual state readable.
    for (const auto& c : kCases) {
        SDL_JoystickSetVirtualAxis(stick, 0, c.x);
        SDL_JoystickSetVirtualAxis(stick, 1, c.y);
        SDL_JoystickSetVirtualHat(stick, 0, c.hat);
        for (int b = 0; b < 24; ++b) SDL_JoystickSetVirtualButton(stick, b, b == c.button);
        SDL_JoystickUpdate();
        EXPECT_EQ(readPad(1, PadSelect::PadOnly), c.word) << c.why;
    }

    // A second device is pad 2; keys of pad 1 do not reach it.
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 0);
    SDL_Joystick* other = SDL_JoystickOpen(second);
    pumpDeviceEvents();
    SDL_JoystickSetVirtualButton(other, 1, 1);
    // Releases button 24, which the last case left held on the first stick.
    SDL_JoystickSetVirtualButton(stick, 23, 0);
    SDL_JoystickUpdate();
    sendKey(SDL_SCANCODE_X, true);
    // Pad 2's 0x20 comes from its device's second button; X is pad 1's key for the same bit and
    // does not reach pad 2.
    EXPECT_EQ(readPad(2), 0x20u);
    EXPECT_EQ(readPad(1), 0x20u) << "pad 1's keyboard key, its device idle";
    EXPECT_EQ(readPad(1, PadSelect::PadOnly), 0u);
    sendKey(SDL_SCANCODE_X, false);

    // The stick is closed and detached, then the removal is pumped through before pad 2 is read.
    SDL_JoystickClose(other);
    SDL_JoystickDetachVirtual(second);
    pumpDeviceEvents();
    EXPECT_EQ(readPad(2), 0u) << "a removed pad reads 0";
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    pumpDeviceEvents();
}

// A controller-type virtual joystick is read through SDL's controller layout, where virtual button
// indices follow SDL's controller button order.
TEST_F(Input, GameControllersUseTheirLayout) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    pumpDeviceEvents();
    const struct { SDL_GameControllerButton button; std::uint32_t word; } kCases[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x10}, {SDL_CONTROLLER_BUTTON_B, 0x20}, {SDL_CONTROLLER_BUTTON_Y, 0x80},
        {SDL_CONTROLLER_BUTTON_START, 0x800}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 8},
    };
    for (const auto& c : kCases) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(stick, b, b == c.button);
        SDL_JoystickUpdate();
        EXPECT_EQ(readPad(1, PadSelect::PadOnly), c.word) << SDL_GameControllerGetStringForButton(c.button);
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(stick, b, 0);
    // Left stick Y at full positive is down, bit 1, as with a plain joystick's second axis.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickUpdate();
    EXPECT_EQ(readPad(1, PadSelect::PadOnly), 1u);
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    pumpDeviceEvents();
}

TEST(ScriptedInputParser, ReportsTheFileAndLineOfBadLines) {
    const struct { const char* text; const char* error; } kCases[] = {
        {"1 +Z\n2 +NOPE\n", "in.txt:2: unknown key 'NOPE'"},
        {"# comment\n\n0 +Z\n", "in.txt:3: frame '0' must be a whole number from 1"},
        {"x +Z", "in.txt:1: frame 'x' must be a whole number from 1"},
        {"5 Z", "in.txt:1: expected +KEY or -KEY after the frame number"},
        {"5", "in.txt:1: expected +KEY or -KEY after the frame number"},
        {"5 +Z +X", "in.txt:1: unexpected '+X' after +Z"},
        {"5 +0x100", "in.txt:1: scan code '0x100' must be 0x00 to 0xFF"},
        {"5 +PAD9.UP", "in.txt:1: pad input 'PAD9.UP' must be PADn.INPUT with n from 1 to 8"},
        {"5 +PAD1.BUTTON25", "in.txt:1: button number in 'PAD1.BUTTON25' must be 1 to 24"},
        {"5 +PAD1.JUMP", "in.txt:1: pad input 'PAD1.JUMP' must end in UP, DOWN, LEFT, RIGHT or BUTTONk"},
        {"5 +z", "in.txt:1: unknown key 'z'"},
    };
    for (const auto& c : kCases) {
        internal::ScriptedInput script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, "in.txt", error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    internal::ScriptedInput script;
    std::string error;
    // Comments after #, CRLF endings, tabs and hex scan codes are accepted.
    EXPECT_TRUE(script.parse("3 +Z # jump\r\n1\t+0x2c\r\n3 -PAD8.BUTTON24\n", "in.txt", error)) << error;
    // Events come out ordered by frame: take(2) gives only the frame-1 event although it is
    // written second, take(3) gives both frame-3 events in file order, and taken events are gone.
    auto first = script.take(2);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].scanCode, 0x2C);
    auto third = script.take(3);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_TRUE(third[0].press);
    EXPECT_EQ(third[1].pad, 8);
    // PAD8.BUTTON24 uses the same bit as a device's 24th button.
    EXPECT_EQ(third[1].bit, 0x8000000u);
    EXPECT_TRUE(script.take(100).empty());
}

TEST_F(Input, ScriptedInputReplacesTheDevicesFrameByFrame) {
    kestav_test::TempDir dir;
    kestav_test::writeFile(dir / "in.txt",
                           "# hold right, tap Z on frame 3, pad 2 button 3 from frame 2\n"
                           "1 +RIGHT\n3 +Z\n4 -Z\n2 +PAD2.BUTTON3\n5 -RIGHT\n6 +0x01\n");
    std::string error;
    // Input is closed before it is configured with the script and opened again.
    internal::inputClose();
    ASSERT_TRUE(internal::inputConfigure(dir / "in.txt", error)) << error;
    internal::inputOpen(true);

    sendKey(SDL_SCANCODE_X, true); // a real key is ignored while input is scripted
    // Script scan codes go through the key-to-pad table: Escape (0x01) on frame 6 gives 0x1000.
    // Pad 2's third button is 0x10 << 2 = 0x40, counted as device input and held from frame 2 on,
    // though its line comes after frame 4.
    const std::uint32_t kPad1[] = {4, 4, 4 | 0x10, 4, 0, 0x1000};
    const std::uint32_t kPad2[] = {0, 0x40, 0x40, 0x40, 0x40, 0x40};
    for (int frame = 1; frame <= 6; ++frame) {
        internal::inputBeginFrame(frame);
        EXPECT_EQ(readPad(1), kPad1[frame - 1]) << "frame " << frame;
        EXPECT_EQ(readPad(2, PadSelect::PadOnly), kPad2[frame - 1]) << "frame " << frame;
    }
    EXPECT_TRUE(isKeyDown(0x01));
    EXPECT_FALSE(isKeyDown(0x2D));

    // A missing file and a folder are both refused.
    EXPECT_FALSE(internal::inputConfigure(dir / "missing.txt", error));
    EXPECT_EQ(error, dir / "missing.txt" + ": cannot read the input file");
    EXPECT_FALSE(internal::inputConfigure(dir.path(), error)) << "a folder is not an input file";
}

TEST_F(Input, RecordingWritesDeviceChangesFrameByFrame) {
    kestav_test::TempDir dir;
    std::string error;
    // Changes seen by inputBeginFrame(n) are written under frame n.
    ASSERT_TRUE(internal::inputRecordTo(dir / "rec.txt", error)) << error;
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 24, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    pumpDeviceEvents();

    internal::inputBeginFrame(1); // nothing down: nothing written
    sendKey(SDL_SCANCODE_Z, true);
    sendKey(SDL_SCANCODE_F12, true); // a key without a name is written as its code
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualButton(stick, 23, 1);
    SDL_JoystickUpdate();
    internal::inputBeginFrame(2);
    sendKey(SDL_SCANCODE_Z, false);
    sendKey(SDL_SCANCODE_X, true);
    // X goes down and up before any frame sees it, so the recording has no line for it.
    sendKey(SDL_SCANCODE_X, false); // down and up between two frames: never read
    SDL_JoystickSetVirtualAxis(stick, 0, 0);
    SDL_JoystickUpdate();
    internal::inputBeginFrame(3);
    // Written and flushed as the frames go, before the recording is closed.
    std::ifstream file(dir / "rec.txt");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The first line is skipped here and not compared; Z, F12 as its code 0x58, the right axis and
    // button 24 appear under frame 2, and only the changes of Z and the axis under frame 3.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "2 +Z\n2 +0x58\n2 +PAD1.RIGHT\n2 +PAD1.BUTTON24\n3 -Z\n3 -PAD1.RIGHT\n");

    // The recording reads back as a script that gives the same keys and pad words.
    internal::ScriptedInput script;
    // The whole text, first line included, must parse as a script.
    ASSERT_TRUE(script.parse(text, "rec.txt", error)) << error;
    EXPECT_EQ(script.take(2).size(), 4u);

    // An empty path ends the recording and succeeds.
    ASSERT_TRUE(internal::inputRecordTo("", error));
    sendKey(SDL_SCANCODE_F12, false);
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    pumpDeviceEvents();
    // A path inside a folder that does not exist cannot be written and fails with this message.
    EXPECT_FALSE(internal::inputRecordTo(dir / "missing/rec.txt", error));
    EXPECT_EQ(error, dir / "missing/rec.txt" + ": cannot write the recording");
}
