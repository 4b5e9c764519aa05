#include "input/InputBinding.h"

#include "input/Input.h"
#include "script/Publish.h"

#include <stdexcept>
#include <string>

namespace {

// Pads beyond the tables are the script's mistake: an error naming the method and the value
// (raised in the calling script by the native-call boundary), never a read outside a table.
void checkPad(const char* method, std::int32_t pad, std::int32_t last) {
    if (pad < 0 || pad > last)
        throw std::out_of_range(std::string("CInput::") + method + ": pad " + std::to_string(pad) +
                                " is outside 0 to " + std::to_string(last));
}

void bindInput(xtal::ClassBinder<CInput>& c) {
    c.method(
        "getInputSingle",
        [](CInput& input, std::int32_t pad, bool padOnly) {
            checkPad("getInputSingle", pad, 7);
            // Bits travel as 32-bit Ints: button 28 (0x80000000) reads negative, as in the word.
            return static_cast<std::int32_t>(input.getInputSingle(pad, padOnly));
        },
        {"pad", xtal::arg("pad_only", false)});
    c.method(
        "setKeyConfig",
        [](CInput& input, std::int32_t pad, std::int32_t logical, std::int32_t physical) {
            checkPad("setKeyConfig", pad, CInput::kPlayers - 1);
            input.setKeyConfig(pad, static_cast<std::uint32_t>(logical), static_cast<std::uint32_t>(physical));
        },
        {"pad", "logical", "physical"});
}

} // namespace

void publishInputClasses() {
    script::publishClass<CInput>("CInput", &bindInput);
    script::publishGetter<CInput>("getInputManager");
}
