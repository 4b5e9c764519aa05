#include "input/InputBinding.h"

#include "script/NativeGuard.h"

#include <string>

namespace {

// Pads beyond the tables are the script's mistake: an error naming the method and the value.
bool checkPad(const char* method, std::int32_t pad, std::int32_t last) {
    if (pad >= 0 && pad <= last) return true;
    const std::string text = std::string("CInput::") + method + ": pad " + std::to_string(pad) + " is outside 0 to " +
                             std::to_string(last);
    raiseNativeError(text.c_str());
    return false;
}

} // namespace

void bindInput(xtal::ClassBinder<CInput>& c) {
    c.method(
        "getInputSingle",
        [](CInput& input, std::int32_t pad, bool padOnly) -> std::int32_t {
            if (!checkPad("getInputSingle", pad, 7)) return 0;
            // Bits travel as 32-bit Ints: button 28 (0x80000000) reads negative, as in the word.
            return static_cast<std::int32_t>(input.getInputSingle(pad, padOnly));
        },
        {"pad", xtal::arg("pad_only", false)});
    c.method(
        "setKeyConfig",
        [](CInput& input, std::int32_t pad, std::int32_t logical, std::int32_t physical) {
            if (checkPad("setKeyConfig", pad, CInput::kPlayers - 1))
                input.setKeyConfig(pad, static_cast<std::uint32_t>(logical), static_cast<std::uint32_t>(physical));
        },
        {"pad", "logical", "physical"});
}
