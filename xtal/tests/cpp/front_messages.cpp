// Error catalogue: every key of both kinds has a Japanese and an English text, and
// formatting fills named placeholders.
#include "Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each key that messageKeys() lists must have a non-empty text in both languages, and the two
// texts must differ, so an English text copied into the Japanese slot still fails.
TEST(FrontMessages, EveryKeyHasBothTexts) {
    for (std::string_view key : xtal::messageKeys()) {
        EXPECT_FALSE(xtal::messageTemplate(key, xtal::Language::Japanese).empty()) << key;
        EXPECT_FALSE(xtal::messageTemplate(key, xtal::Language::English).empty()) << key;
        EXPECT_NE(xtal::messageTemplate(key, xtal::Language::Japanese),
                  xtal::messageTemplate(key, xtal::Language::English)) << key;
    }
    // The keys the language defines: XCE1001-1030 without 1007 and 1020; XRE1001-1036 without 1022.
    for (int n = 1001; n <= 1030; ++n) {
        if (n == 1007 || n == 1020) continue;
        // Walking the number ranges checks the defined keys even if messageKeys() leaves one out,
        // which the loop above could not catch.
        std::string key = "XCE" + std::to_string(n);
        EXPECT_FALSE(xtal::messageTemplate(key, xtal::Language::English).empty()) << key;
    }
    for (int n = 1001; n <= 1036; ++n) {
        if (n == 1022) continue;
        std::string key = "XRE" + std::to_string(n);
        EXPECT_FALSE(xtal::messageTemplate(key, xtal::Language::Japanese).empty()) << key;
    }
    // A key with no text yields an empty template rather than failing, both for a gap inside the
    // range and for a number far outside it.
    EXPECT_TRUE(xtal::messageTemplate("XCE1007", xtal::Language::English).empty());
    EXPECT_TRUE(xtal::messageTemplate("XRE9999", xtal::Language::English).empty());
}

// Each row lists, space-separated, the argument names that callers pass for that key, and every
// placeholder in both languages must be one of them.
TEST(FrontMessages, PlaceholdersNamedInTextsAreTheDocumentedOnes) {
    // A text that names a placeholder no caller passes would print "{...}" to the author.
    const struct { const char* key; const char* names; } documented[] = {
        {"XCE1002", "required char"}, {"XCE1009", "name"}, {"XCE1015", "n"}, {"XCE1019", "name"},
        {"XCE1023", "name"}, {"XCE1026", "name"}, {"XRE1001", "object no required type"},
        {"XRE1005", "object min value"}, {"XRE1006", "object min max value"}, {"XRE1007", "object value"},
        {"XRE1011", "object name"}, {"XRE1017", "object primary_key secondary_key accessibility"},
        {"XRE1021", "object pick"}, {"XRE1036", "object name"},
    };
    for (xtal::Language lang : {xtal::Language::Japanese, xtal::Language::English}) {
        for (const auto& d : documented) {
            std::string text(xtal::messageTemplate(d.key, lang));
            std::string names = std::string(" ") + d.names + " ";
            // Each '{' starts a placeholder whose name runs to the next '}'; for "{object} takes
            // {min}" the names found are "object", then "min".
            for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
                std::string name = text.substr(open + 1, text.find('}', open) - open - 1);
                EXPECT_NE(names.find(" " + name + " "), std::string::npos) << d.key << " uses {" << name << "}";
            }
        }
    }
}

// message() formats with whichever catalogue installCatalogue() last installed, so the calls below
// depend on their order.
TEST(FrontMessages, FormatsWithArgumentsInTheInstalledLanguage) {
    xtal::installCatalogue(xtal::Language::English);
    EXPECT_EQ(xtal::message("XRE1006", {{"object", "f"}, {"min", "1"}, {"max", "2"}, {"value", "3"}}),
              "Wrong number of arguments for f: it takes 1 to 2, 3 given.");
    EXPECT_EQ(xtal::message("XCE1009"), "Assignment to the undefined variable '{name}'.")
        << "a missing argument leaves its placeholder visible";
    EXPECT_EQ(xtal::message("XZZ1", {{"a", "1"}}), "XZZ1 a=1") << "unknown keys keep their information";

    xtal::installCatalogue(xtal::Language::Japanese);
    // The expected Japanese text is built from the catalogue's own template, with 6 being the
    // length of "{name}", so the test checks the substitution without repeating the wording.
    std::string expected(xtal::messageTemplate("XCE1026", xtal::Language::Japanese));
    expected.replace(expected.find("{name}"), 6, "x");
    EXPECT_EQ(xtal::message("XCE1026", {{"name", "x"}}), expected);
    // English is installed again so that e.text() below is compared against the English wording.
    xtal::installCatalogue(xtal::Language::English);

    // The aggregate is file, line, key, then the arguments, and text() joins them as
    // file:line:key: followed by the formatted message.
    xtal::CompileError e{"dir/a.xtal", 12, "XCE1026", {{"name", "hp"}}};
    EXPECT_EQ(e.text(), "dir/a.xtal:12:XCE1026:'hp' is already defined in this scope.");
    EXPECT_TRUE(e);
    // A default-constructed error converts to false, while the filled one above converts to true.
    EXPECT_FALSE(xtal::CompileError{});
}

} // namespace
