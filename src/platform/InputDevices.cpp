// platform/InputDevices.cpp: the key-state table, pads 1 to 8 and the keyboard-to-pad table.
// Our own key-state table is fed by SDL's key events (events pushed into SDL never change SDL's
// own keyboard state, and scripted input must take exactly the same path). Pads are SDL game
// controllers where SDL knows a mapping, plain joysticks otherwise, numbered in the order they
// appear. Scripted input, when configured, replaces both: device events are then ignored.
// A recording (--record) writes, at the start of every frame, what changed in the keys and in
// the pads' own words since the frame before, in the scripted-input format; replaying it gives
// the same keys and pad words in every frame.
#include "platform/Input.h"
#include "platform/internal/Hooks.h"
#include "platform/internal/ScanCodes.h"
#include "platform/internal/ScriptedInput.h"

#include <SDL.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {
namespace {

constexpr int kPads = 8;
constexpr int kKeysPerBit = 4;
constexpr int kKeyboardPads = 2; // the keyboard-to-pad table covers pads 1 and 2
// A digital game reads the stick as four directions: only a clear push (a third of the
// travel) counts, so a resting or worn stick never reports a direction.
constexpr int kDeadZone = 32767 / 3;

struct Pad {
    SDL_JoystickID instance = -1;           // -1: no device in this slot
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;       // set when opened as a plain joystick
};

using KeyTable = std::array<std::array<std::array<int, kKeysPerBit>, 32>, kKeyboardPads>; // [pad][bit][k], -1 unused
KeyTable defaultKeyTable();

// The recording file and what it has written so far (the state its lines lead to).
struct Recording {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    std::array<bool, 256> keys{};
    std::array<std::uint32_t, kPads> pads{};
};

struct State {
    std::array<bool, 256> keys{};
    // Kept across initialise(): the engine gives its layout when its input manager is created,
    // which may come first.
    KeyTable keyTable = defaultKeyTable();
    std::array<Pad, kPads> pads;
    std::array<std::uint32_t, kPads> scriptedPads{};
    internal::ScriptedInput script;
    Recording recording;
    bool scripted = false;
    bool joystickSubsystem = false;
};

State& state() {
    static State instance;
    return instance;
}

void assignKeys(KeyTable& table, int pad, std::uint32_t bits, std::array<int, kKeysPerBit> keys) {
    for (int& key : keys)
        if (key < 0 || key > 255) key = -1;
    for (int i = 0; i < 32; ++i)
        if (bits & (1u << i)) table[pad - 1][i] = keys;
}

std::uint32_t buttonBit(int button) { return button >= 1 && button <= 24 ? 1u << (button + 3) : 0; }

KeyTable defaultKeyTable() {
    KeyTable table;
    for (auto& pad : table)
        for (auto& keys : pad) keys = {-1, -1, -1, -1};
    // The platform's own layout: pad 1 on the cursor keys and the numeric pad, buttons 1 to 10
    // on Z X C A S D Q W Escape Space. Pad 2 has no keys until the engine assigns some.
    assignKeys(table, 1, 1, {0xD0, 0x50, -1, -1});
    assignKeys(table, 1, 2, {0xCB, 0x4B, -1, -1});
    assignKeys(table, 1, 4, {0xCD, 0x4D, -1, -1});
    assignKeys(table, 1, 8, {0xC8, 0x48, -1, -1});
    const int kButtonKeys[] = {0x2C, 0x2D, 0x2E, 0x1E, 0x1F, 0x20, 0x10, 0x11, 0x01, 0x39};
    for (int n = 1; n <= 10; ++n) assignKeys(table, 1, buttonBit(n), {kButtonKeys[n - 1], -1, -1, -1});
    return table;
}

std::uint32_t keyboardWord(int pad) {
    if (pad < 1 || pad > kKeyboardPads) return 0;
    const State& s = state();
    std::uint32_t word = 0;
    for (int i = 0; i < 32; ++i)
        for (int key : s.keyTable[pad - 1][i])
            if (key >= 0 && s.keys[key]) word |= 1u << i;
    return word;
}

std::uint32_t stickBits(int x, int y) {
    std::uint32_t word = 0;
    if (y > kDeadZone) word |= 1;
    if (x < -kDeadZone) word |= 2;
    if (x > kDeadZone) word |= 4;
    if (y < -kDeadZone) word |= 8;
    return word;
}

std::uint32_t deviceWord(const Pad& pad) {
    std::uint32_t word = 0;
    if (pad.controller) {
        SDL_GameController* c = pad.controller;
        word = stickBits(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                         SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) word |= 1;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) word |= 2;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) word |= 4;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) word |= 8;
        // Buttons 1 to 10 in the usual order of pads with this layout: the four face buttons,
        // the shoulders, back, start, the stick clicks; then guide and the extra buttons.
        static constexpr SDL_GameControllerButton kButtons[] = {
            SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
            SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK,
            SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_MISC1,
            SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_PADDLE2, SDL_CONTROLLER_BUTTON_PADDLE3,
            SDL_CONTROLLER_BUTTON_PADDLE4, SDL_CONTROLLER_BUTTON_TOUCHPAD};
        int n = 1;
        for (SDL_GameControllerButton button : kButtons) {
            if (SDL_GameControllerGetButton(c, button)) word |= buttonBit(n);
            ++n;
        }
    } else if (pad.joystick) {
        SDL_Joystick* j = pad.joystick;
        int axes = SDL_JoystickNumAxes(j);
        word = stickBits(axes > 0 ? SDL_JoystickGetAxis(j, 0) : 0, axes > 1 ? SDL_JoystickGetAxis(j, 1) : 0);
        if (SDL_JoystickNumHats(j) > 0) {
            Uint8 hat = SDL_JoystickGetHat(j, 0);
            if (hat & SDL_HAT_DOWN) word |= 1;
            if (hat & SDL_HAT_LEFT) word |= 2;
            if (hat & SDL_HAT_RIGHT) word |= 4;
            if (hat & SDL_HAT_UP) word |= 8;
        }
        int buttons = SDL_JoystickNumButtons(j);
        for (int b = 0; b < buttons && b < 24; ++b)
            if (SDL_JoystickGetButton(j, b)) word |= buttonBit(b + 1);
    }
    return word;
}

void openDevice(int deviceIndex) {
    State& s = state();
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (const Pad& pad : s.pads)
        if (pad.instance == instance) return; // already open (devices present at start also send an added event)
    for (Pad& pad : s.pads) {
        if (pad.instance != -1) continue;
        if (SDL_IsGameController(deviceIndex)) pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (!pad.controller) pad.joystick = SDL_JoystickOpen(deviceIndex);
        if (pad.controller || pad.joystick) pad.instance = instance;
        return;
    }
}

void closeDevice(SDL_JoystickID instance) {
    for (Pad& pad : state().pads) {
        if (pad.instance != instance) continue;
        if (pad.controller) SDL_GameControllerClose(pad.controller);
        if (pad.joystick) SDL_JoystickClose(pad.joystick);
        pad = Pad{};
    }
}

void setKey(int code, bool down) {
    if (code > 0 && code < 256) state().keys[code] = down;
}

std::uint32_t padWord(const State& s, int index) {
    return s.scripted ? s.scriptedPads[index] : deviceWord(s.pads[index]);
}

std::string padInputName(int pad, int bitIndex) {
    static constexpr const char* kDirections[] = {"DOWN", "LEFT", "RIGHT", "UP"};
    const std::string prefix = "PAD" + std::to_string(pad) + ".";
    return prefix + (bitIndex < 4 ? kDirections[bitIndex] : "BUTTON" + std::to_string(bitIndex - 3));
}

// Writes the changes since the last recorded state as lines of `frame`, then flushes, so a
// crash or a closed window keeps every frame up to the last one.
void record(State& s, int frame) {
    Recording& r = s.recording;
    if (!r.file) return;
    bool wrote = false;
    auto line = [&](bool press, const std::string& input) {
        std::fprintf(r.file.get(), "%d %c%s\n", frame, press ? '+' : '-', input.c_str());
        wrote = true;
    };
    for (int code = 1; code < 256; ++code)
        if (s.keys[code] != r.keys[code]) line(s.keys[code], internal::keyName(code));
    for (int pad = 0; pad < kPads; ++pad) {
        const std::uint32_t word = padWord(s, pad);
        const std::uint32_t changed = word ^ r.pads[pad];
        for (int bit = 0; bit < 28; ++bit) // devices report buttons 1 to 24 at most
            if (changed & (1u << bit)) line(word & (1u << bit), padInputName(pad + 1, bit));
        r.pads[pad] = word;
    }
    r.keys = s.keys;
    if (wrote) std::fflush(r.file.get());
}

} // namespace

void resetKeyTable() { state().keyTable = defaultKeyTable(); }

void setKeyToPad(int pad, std::uint32_t bit, int key1, int key2, int key3, int key4) {
    if (pad < 1 || pad > kKeyboardPads) return;
    assignKeys(state().keyTable, pad, bit, {key1, key2, key3, key4});
}

std::uint32_t readPad(int pad, PadSelect select) {
    if (pad < 1 || pad > kPads) return 0;
    const State& s = state();
    std::uint32_t word = 0;
    if (select != PadSelect::KeysOnly) word |= padWord(s, pad - 1);
    if (select != PadSelect::PadOnly) word |= keyboardWord(pad);
    return word;
}

std::array<bool, 256> readAllKeys() { return state().keys; }

bool isKeyDown(int scanCode) { return scanCode >= 0 && scanCode < 256 && state().keys[scanCode]; }

namespace internal {

bool inputConfigure(const std::string& scriptPath, std::string& error) {
    State& s = state();
    s.scripted = false;
    if (scriptPath.empty()) return true;
    std::error_code ec;
    std::ifstream file(scriptPath, std::ios::binary);
    if (!std::filesystem::is_regular_file(scriptPath, ec) || !file) {
        error = scriptPath + ": cannot read the input file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf(); // an empty file is a valid script that presses nothing
    if (!s.script.parse(text.str(), scriptPath, error)) return false;
    s.scripted = true;
    return true;
}

void inputOpen(bool headless) {
    (void)headless; // pads work without a window; only scripted input keeps devices closed
    State& s = state();
    s.keys = {};
    s.scriptedPads = {};
    s.script.rewind();
    if (s.scripted || s.joystickSubsystem) return;
    // The engine keeps running while its window is inactive (two linked copies on one desktop):
    // pads must keep reporting then too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return; // no pads; the keyboard still works
    s.joystickSubsystem = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) openDevice(i);
}

void inputHandleEvent(const SDL_Event& event) {
    State& s = state();
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!s.scripted) setKey(directInputCode(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
        break;
    case SDL_JOYDEVICEADDED:
        if (s.joystickSubsystem) openDevice(event.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        closeDevice(event.jdevice.which);
        break;
    default:
        break;
    }
}

bool inputRecordTo(const std::string& path, std::string& error) {
    Recording& r = state().recording;
    r = Recording{};
    if (path.empty()) return true;
    r.file.reset(std::fopen(path.c_str(), "wb"));
    if (!r.file) {
        error = path + ": cannot write the recording";
        return false;
    }
    std::fputs("# kestav input recording: FRAME +KEY presses, FRAME -KEY releases (replay with --input)\n",
               r.file.get());
    std::fflush(r.file.get());
    return true;
}

void inputBeginFrame(int frame) {
    State& s = state();
    if (s.scripted) {
        for (const ScriptedEvent& e : s.script.take(frame)) {
            if (e.pad == 0) setKey(e.scanCode, e.press);
            else if (e.press) s.scriptedPads[e.pad - 1] |= e.bit;
            else s.scriptedPads[e.pad - 1] &= ~e.bit;
        }
    }
    record(s, frame);
}

void inputClose() {
    State& s = state();
    for (const Pad& pad : s.pads)
        if (pad.instance != -1) closeDevice(pad.instance);
    if (s.joystickSubsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s.joystickSubsystem = false;
    s.keys = {};
    s.scriptedPads = {};
}

} // namespace internal
} // namespace platform
