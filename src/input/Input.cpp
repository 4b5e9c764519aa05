/*
 * Gives the engine's keyboard layout to the platform once, when the singleton is built. Each frame
 * it then reads the pads into two words, remaps pad bits through each player's key configuration,
 * and pushes each word, plain and mirrored, into that player's histories. Consumption marks
 * recorded by command matching wait in consumed_ and are applied at the start of the next update
 * or replay, before the new words arrive.
 */
#include "input/Input.h"

#include "platform/Input.h"

#include <algorithm>

namespace {

// update tests this key before reading any pad; while it is down no word is pushed.
constexpr int kEscape = 0x01;

// The engine's keyboard layout. Pad 1: the cursor keys alone on the directions (the numeric pad
// is pad 2's); its buttons keep the platform's Z X C A S D Q W Escape Space. Pad 2: the numeric
// pad and the keys right of the letters.
struct KeyAssignment {
    int pad;
    std::uint32_t bit;
    int key;
};
// Applied once, by the constructor; each entry ties one key to one bit of one pad.
constexpr KeyAssignment kKeyboardLayout[] = {
    {1, inputbits::kUp, 0xC8},   {1, inputbits::kDown, 0xD0}, {1, inputbits::kLeft, 0xCB},
    {1, inputbits::kRight, 0xCD},
    {2, inputbits::kUp, 0x48},   {2, inputbits::kDown, 0x50}, {2, inputbits::kLeft, 0x4B},
    {2, inputbits::kRight, 0x4D},
    {2, 0x10, 0x34},  // period
    {2, 0x20, 0x35},  // slash
    {2, 0x40, 0x2B},  // backslash
    {2, 0x80, 0x27},  // semicolon
    {2, 0x100, 0x92}, // colon
    {2, 0x200, 0x1B}, // right bracket
};

} // namespace

CInput& CInput::instance() {
    static CInput input;
    return input;
}

CInput::CInput() {
    // Runs on the first instance() call, so the layout is in place before any readPad.
    for (const KeyAssignment& a : kKeyboardLayout) platform::setKeyToPad(a.pad, a.bit, a.key, -1, -1, -1);
}

bool CInput::update(const KeyExchange& exchange) {
    // Marks are applied before the new word is pushed, so framesAgo still counts from the frame
    // the match looked at.
    markConsumed();
    if (platform::isKeyDown(kEscape)) return false;
    const Words local = readLocalWords();
    push(exchange ? exchange(local) : local);
    return true;
}

CInput::Words CInput::readLocalWords() const {
    using platform::readPad;
    using platform::PadSelect;
    const std::uint32_t pad2 = readPad(2, PadSelect::PadOnly);
    // Player 0 remaps only pad 1's pad part, and its keyboard part is ORed in unchanged. For
    // player 1, the keyboard-and-pad read minus the pad-only bits leaves the keyboard keys, and
    // the remapped pad bits are added to them.
    return {remap(0, readPad(1, PadSelect::PadOnly)) | readPad(1, PadSelect::KeysOnly),
            (readPad(2, PadSelect::KeyboardAndPad) & ~pad2) | remap(1, pad2)};
}

std::uint32_t CInput::getInputSingle(int pad, bool padOnly) const {
    using platform::PadSelect;
    std::uint32_t word = platform::readPad(pad + 1, padOnly ? PadSelect::PadOnly : PadSelect::KeyboardAndPad);
    // Direction bits are cleared first so the lowest-bit step picks a button.
    word &= ~inputbits::kDirections;
    // With word 0x30, ~word + 1 ends in ...FFD0, and 0x30 & ...FFD0 gives 0x10; a word of 0 stays
    // 0.
    return word & (~word + 1); // the lowest set bit
}

void CInput::setKeyConfig(int pad, std::uint32_t logical, std::uint32_t physical) {
    auto& table = keyConfig_[pad];
    auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == logical; });
    // Replacing in place keeps the entry's position, so remap order stays the order of first
    // configuration.
    if (entry != table.end()) entry->second = physical;
    else table.emplace_back(logical, physical);
    auto change = [this, pad](std::uint32_t word) { return remap(pad, word); };
    // Words already stored in both histories pass through the updated table now, so matches see
    // the new mapping in past frames as well.
    histories_[pad].transform(change);
    mirroredHistories_[pad].transform(change);
}

std::uint32_t CInput::remap(int player, std::uint32_t word) const {
    std::uint32_t result = word;
    // Each entry tests the original word but edits result: with the single entry (0x10, 0x40),
    // word 0x41 becomes 0x11.
    for (const auto& [logical, physical] : keyConfig_[player])
        if (word & physical) result = (result & ~physical) | logical;
    return result;
}

void CInput::consume(int player, std::uint32_t bits, int framesAgo) {
    auto& marks = consumed_[player];
    auto entry = std::find_if(marks.begin(), marks.end(), [&](const auto& e) { return e.first == bits; });
    // consume(0, 0x10, 3) followed by consume(0, 0x10, 5) keeps 5; a different bit set gets its
    // own entry.
    if (entry == marks.end()) marks.emplace_back(bits, framesAgo);
    else entry->second = std::max(entry->second, framesAgo);
}

void CInput::markConsumed() {
    for (int p = 0; p < kPlayers; ++p) {
        for (const auto& [bits, framesAgo] : consumed_[p]) {
            // Each mark goes to both histories so the mirrored copy keeps the same held bits.
            histories_[p].markFrom(framesAgo, bits);
            mirroredHistories_[p].markFrom(framesAgo, bits);
        }
        // Clearing keeps the vector's capacity for the next frame.
        consumed_[p].clear();
    }
}

void CInput::clearHistories() {
    histories_ = {};
    mirroredHistories_ = {};
}

void CInput::push(const Words& words) {
    for (int p = 0; p < kPlayers; ++p) {
        histories_[p].push(words[p]);
        // Both histories receive the same frame, so their indices stay aligned.
        mirroredHistories_[p].push(mirrorWord(words[p]));
    }
}
