// The language of the engine's texts: chosen from the locale, Japanese forms keyed by the English text.
#include "util/Diagnostics.h"
#include "util/Messages.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets the locale variables for one test and puts the old values back.
class LocaleVariables {
public:
    // An unset variable is saved as nullopt, kept apart from one set to the empty string, so the
    // destructor can put back exactly what it found.
    LocaleVariables() {
        for (const char* name : kNames) saved_.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    }
    ~LocaleVariables() {
        // An unset variable is unset again rather than set to an empty value.
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            saved_[i] ? setenv(kNames[i], saved_[i]->c_str(), 1) : unsetenv(kNames[i]);
    }
    void set(const char* all, const char* messages, const char* lang) {
        // Values are given in the order of kNames. A nullptr unsets that variable, so each case
        // fully defines all three.
        const char* values[] = {all, messages, lang};
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            values[i] ? setenv(kNames[i], values[i], 1) : unsetenv(kNames[i]);
    }

private:
    // The cases expect the first set variable in this order to decide: LC_ALL, then LC_MESSAGES,
    // then LANG.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(Messages, LanguageFromTheFirstLocaleVariableSet) {
    using messages::Language;
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        Language language;
    } kCases[] = {
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
        {nullptr, nullptr, "ja", Language::Japanese},
        {nullptr, nullptr, "en_GB.UTF-8", Language::English},
        {nullptr, "ja_JP.UTF-8", "C", Language::Japanese},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
        {"", "", "ja_JP.eucJP", Language::Japanese},
    };
    LocaleVariables variables;
    // In the cases, "C" in LC_ALL gives English even though both later variables say Japanese.
    // Empty strings count as unset, so "" "" "ja_JP.eucJP" falls through to LANG and gives
    // Japanese.
    for (const auto& c : kCases) {
        variables.set(c.all, c.messages, c.lang);
        EXPECT_EQ(messages::languageOfLocale(), c.language)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(Messages, JapaneseFormsAreShiftJisAndKeepTheirMarks) {
    messages::setLanguage(messages::Language::Japanese);
    // Japanese forms come back as Shift-JIS bytes, converted to UTF-8 only for the comparison. A
    // text with no Japanese form comes back unchanged.
    EXPECT_EQ(platform::sjisToUtf8(messages::text("warning")), "警告");
    EXPECT_EQ(messages::text("a text without a Japanese form"), "a text without a Japanese form");
    // The language is process-wide, so it is set back to English for the tests that follow.
    messages::setLanguage(messages::Language::English);
    EXPECT_EQ(messages::text("warning"), "warning");
}

// The arguments fill the marks in order, so each form has as many marks as its English key, and
// every form survives the way to Shift-JIS.
TEST(Messages, EveryJapaneseFormKeepsTheMarksAndConverts) {
    const auto marks = [](std::string_view text) {
        std::size_t count = 0;
        // Counts non-overlapping "{}" marks, searching again two characters past each one found.
        // For example, "{}{}" counts 2.
        for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++count;
        return count;
    };
    for (const std::string_view english : messages::translatedTexts()) {
        const std::string_view japanese = messages::japanese(english);
        EXPECT_EQ(marks(english), marks(japanese)) << english;
        // Each form must survive UTF-8 to Shift-JIS and back unchanged.
        EXPECT_EQ(platform::sjisToUtf8(platform::utf8ToSjis(std::string(japanese))), japanese) << english;
    }
}

TEST(Messages, AWarningInJapaneseOnAUtf8Terminal) {
    messages::setLanguage(messages::Language::Japanese);
    platform::setTextOutput(platform::TextOutput::Utf8);
    ::testing::internal::CaptureStderr();
    // The path is given as Shift-JIS bytes. The expected line shows it converted to UTF-8 together
    // with the Japanese message, with "passive" filling the mark.
    diag::warn("data/scene/\x83\x5E.xtal", "the scene has no {} function; the engine skips it", {"passive"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kestav: 警告: data/scene/タ.xtal: シーンに passive 関数がありません。呼び出しを省きます\n");
    // Both the language and the text output are set back so later tests see English Shift-JIS
    // output.
    messages::setLanguage(messages::Language::English);
    platform::setTextOutput(platform::TextOutput::Sjis);
}

} // namespace
