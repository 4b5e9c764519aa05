// Shift-JIS (code page 932) to and from UTF-8, as captions and message boxes need it.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Text, ShiftJisToUtf8) {
    // Bad input gives U+FFFD, written "\xEF\xBF\xBD" in UTF-8: a lead byte with a byte that cannot
    // follow it gives one replacement and keeps the second byte, a well-formed pair with no
    // character gives one replacement for both, and a lone lead byte at the end gives one.
    const struct { const char* why; std::string sjis, utf8; } kCases[] = {
        {"ASCII unchanged", "Kestav Game Engine", "Kestav Game Engine"},
        {"kanji", "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
        {"the compile-error caption", "\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8B\x83\x47\x83\x89\x81\x5B",
         "コンパイルエラー"},
        {"half-width katakana", "\xB1\xB2", "ｱｲ"},
        {"code page 932 extension (circled one)", "\x87\x40", "①"},
        {"0x5C is a backslash in code page 932, not a yen sign", "a\\b", "a\\b"},
        {"a lead byte followed by a byte that cannot trail it", "\x82 A", "\xEF\xBF\xBD A"},
        {"a well-formed pair without a character is one replacement", "\x82\x41z", "\xEF\xBF\xBDz"},
        {"a lone lead byte at the end", "ok\x82", "ok\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::sjisToUtf8(c.sjis), c.utf8) << c.why;
}

TEST(Text, Utf8ToShiftJis) {
    // Characters with no Shift-JIS form and broken UTF-8 both become one '?': the two bytes of the
    // broken sequence give a single '?'.
    const struct { const char* why; std::string utf8, sjis; } kCases[] = {
        {"round trip of kanji", "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
        {"a character code page 932 lacks", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"a broken sequence", "a\xE3\x81" "b", "a?b"},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::utf8ToSjis(c.utf8), c.sjis) << c.why;
}

TEST(Text, LeadBytes) {
    // The edges of both lead ranges are checked: 0x81–0x9F and 0xE0–0xFC lead, while 0x80, 0xA0,
    // 0xDF and 0xFD do not.
    const struct { unsigned char byte; bool lead; } kCases[] = {
        {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false},
        {0xE0, true}, {0xFC, true}, {0xFD, false}, {'A', false},
    };
    // `int(c.byte)` makes a failure print the byte as a number, not as a character.
    for (const auto& c : kCases) EXPECT_EQ(platform::isSjisLeadByte(c.byte), c.lead) << int(c.byte);
}

// A script file is UTF-8 when all its bytes are, else Shift-JIS; the compiler always gets Shift-JIS.
TEST(Text, ScriptFilesReachTheCompilerInShiftJis) {
    const std::string kInitSjis = "\x8F\x89\x8A\xFA\x89\xBB"; // 初期化
    const struct {
        const char* why;
        std::string bytes;
        std::string sjis;
    } kCases[] = {
        {"a UTF-8 file is converted", "t(\"初期化\");\n", "t(\"" + kInitSjis + "\");\n"},
        {"a Shift-JIS file stays as it is", "t(\"" + kInitSjis + "\");\n", "t(\"" + kInitSjis + "\");\n"},
        {"an ASCII file stays as it is", "x: 1;\r\ny: 2;\n", "x: 1;\r\ny: 2;\n"},
        {"bytes valid in both (two half-width katakana, or a section sign) are read as UTF-8", "\"\xC2\xA7\"",
         "\"\x81\x98\""},
        {"a byte-order mark is dropped", "\xEF\xBB\xBF" "a: \"倒した\";", "a: \"\x93\x7C\x82\xB5\x82\xBD\";"},
        {"Shift-JIS whose last trail byte looks like a quote stays as it is", "\"\x93\x7C\x82\xB5\x82\xBD\"",
         "\"\x93\x7C\x82\xB5\x82\xBD\""},
        {"compiled bytecode is never converted", std::string("xtal\x01\xC3\xA9", 7), std::string("xtal\x01\xC3\xA9", 7)},
        {"an empty file", "", ""},
    };
    for (const auto& c : kCases) {
        // The same call must both pick the encoding and convert the text.
        const platform::ScriptText text = platform::scriptTextToSjis(c.bytes);
        EXPECT_TRUE(text.ok) << c.why;
        EXPECT_EQ(text.sjis, c.sjis) << c.why;
    }
}

// A UTF-8 character without a Shift-JIS form is found by line and column as an editor counts them.
TEST(Text, AnUnconvertibleCharacterIsLocated) {
    const struct {
        const char* why;
        std::string bytes;
        int line, column;
        char32_t character;
    } kCases[] = {
        {"an emoji on the first line", "x: \"\xF0\x9F\x98\x80\";", 1, 5, U'\U0001F600'},
        {"columns count characters, not bytes", "a\nb\n\"日本\xE2\x82\xAC\"", 3, 4, U'\u20AC'},
        {"a byte-order mark is not a column", "\xEF\xBB\xBF\xC3\xA9", 1, 1, U'\u00E9'},
        {"CR LF lines", "1;\r\n2;\r\n  \xC3\xA9", 3, 3, U'\u00E9'},
    };
    for (const auto& c : kCases) {
        const platform::ScriptText text = platform::scriptTextToSjis(c.bytes);
        EXPECT_FALSE(text.ok) << c.why;
        EXPECT_EQ(text.line, c.line) << c.why;
        EXPECT_EQ(text.column, c.column) << c.why;
        EXPECT_EQ(text.character, c.character) << c.why;
    }
}

TEST(Text, Utf8Validity) {
    // Only well-formed UTF-8 counts: truncated, overlong and surrogate sequences fail, and so do
    // code points past U+10FFFF.
    const struct { const char* why; std::string bytes; bool utf8; } kCases[] = {
        {"ASCII", "abc", true},
        {"three-byte characters", "日本", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"Shift-JIS kanji", "\x93\xFA\x96\x7B", false},
        {"a truncated sequence", "\xE6\x97", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::isUtf8(c.bytes), c.utf8) << c.why;
}

// The terminal's encoding comes from the locale's character set, even one not generated here.
TEST(Text, OutputEncodingFollowsTheLocale) {
    const struct {
        const char* lcAll;
        const char* lang;
        platform::TextOutput output;
    } kCases[] = {
        {"", "C", platform::TextOutput::Sjis},
        {"", "C.UTF-8", platform::TextOutput::Utf8},
        {"", "ja_JP.UTF-8", platform::TextOutput::Utf8},
        {"", "ja_JP.utf8", platform::TextOutput::Utf8},
        {"", "ja_JP.SJIS", platform::TextOutput::Sjis},
        {"C", "ja_JP.UTF-8", platform::TextOutput::Sjis},
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedType = std::getenv("LC_CTYPE");
    const char* savedLang = std::getenv("LANG");
    // The values are copied into strings because setenv below may invalidate the pointers getenv
    // returned.
    const std::string all = savedAll ? savedAll : "", type = savedType ? savedType : "", lang = savedLang ? savedLang : "";
    // With LC_CTYPE unset, only LC_ALL and LANG decide each case.
    unsetenv("LC_CTYPE");
    for (const auto& c : kCases) {
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::textOutputOfLocale(), c.output) << c.lcAll << " " << c.lang;
    }
    // The saved environment is put back as it was, so variables that were unset stay unset.
    savedAll ? setenv("LC_ALL", all.c_str(), 1) : unsetenv("LC_ALL");
    savedType ? setenv("LC_CTYPE", type.c_str(), 1) : unsetenv("LC_CTYPE");
    savedLang ? setenv("LANG", lang.c_str(), 1) : unsetenv("LANG");

    platform::setTextOutput(platform::TextOutput::Utf8);
    // With Utf8 output the Shift-JIS bytes are converted; with Sjis they pass through unchanged.
    EXPECT_EQ(platform::outputText("\x93\xFA ok"), "日 ok");
    platform::setTextOutput(platform::TextOutput::Sjis);
    EXPECT_EQ(platform::outputText("\x93\xFA ok"), "\x93\xFA ok") << "byte-exact";
}
