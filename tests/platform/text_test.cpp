// Shift-JIS (code page 932) to and from UTF-8, as captions and message boxes need it.
#include "platform/Text.h"

#include <gtest/gtest.h>

TEST(Text, ShiftJisToUtf8) {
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
    const struct { const char* why; std::string utf8, sjis; } kCases[] = {
        {"round trip of kanji", "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
        {"a character code page 932 lacks", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"a broken sequence", "a\xE3\x81" "b", "a?b"},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::utf8ToSjis(c.utf8), c.sjis) << c.why;
}

TEST(Text, LeadBytes) {
    const struct { unsigned char byte; bool lead; } kCases[] = {
        {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false},
        {0xE0, true}, {0xFC, true}, {0xFD, false}, {'A', false},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::isSjisLeadByte(c.byte), c.lead) << int(c.byte);
}
