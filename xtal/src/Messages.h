// Messages: the error catalogue (XCE compile keys, XRE run-time keys), a Japanese and an
// English text per key, and formatting of a keyed message with its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xtal {

enum class Language { Japanese, English };

// One argument of a message: the placeholder name it fills (`{name}` in the text) and its text.
struct MessageArg {
    std::string name;
    std::string value;
};
using MessageArgs = std::vector<MessageArg>;

// Chooses the catalogue used by `message()`. English until a host installs another. `recode`,
// when given, turns each text of the catalogue (UTF-8) into the host's character code.
void installCatalogue(Language language, std::string (*recode)(const std::string&) = nullptr);
Language installedCatalogue();

// The raw text of `key` ("XCE1002") in `language`; empty when the key is unknown.
std::string_view messageTemplate(std::string_view key, Language language);

// `key`'s text in the installed catalogue with `{name}` placeholders filled from `args`
// (a placeholder with no argument is left as written). An unknown key gives the key itself
// followed by the argument values, so no information is lost.
std::string message(std::string_view key, const MessageArgs& args = {});

// Every key of the catalogue, in key order (compile keys first).
const std::vector<std::string_view>& messageKeys();

// A compile error: where it happened, the catalogue key and its arguments.
struct CompileError {
    std::string file;
    int line = 0;
    std::string key;             // "XCE1001" ...; empty means no error
    MessageArgs args;

    explicit operator bool() const { return !key.empty(); }
    // "file:line:KEY:text", the form compile errors take in a CompileError exception.
    std::string text() const;
};

} // namespace xtal
