// The wire format: what each received line becomes, what each message looks like on the wire,
// and the cutting of a byte stream into lines with its length cap.
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace net;

// Each case pairs a received line, newline already stripped, with the Message that parseLine must
// give. The table probes each prefix's edges: signs, the int32 bounds, extra trailing fields,
// rollback windows 1 to 8 against 0, 9 and garbage (all read as 0), frame numbers from 1 up to
// 999999999999999999, and hash text longer than sixteen hex digits.
TEST(Wire, LinesBecomeMessages) {
    struct Case {
        const char* line;
        // Only the alternative's index and the fields compared in the loop below matter.
        // IgnoredLine has no fields, so for it the index check is the whole test.
        Message expected;
    };
    const Case kCases[] = {
        {"s,a,b", TextMessage{"a,b"}},
        {"s,", TextMessage{""}},
        {"s", TextMessage{""}},
        {"s,\x82\xa0 x", TextMessage{"\x82\xa0 x"}}, // bytes as they come
        {"k,5,3", KeysMessage{5, 3}},
        {"k,-1,0", KeysMessage{-1, 0}},
        {"k,+7,2", KeysMessage{7, 2}},
        {"k,2147483647,7,extra,fields", KeysMessage{2147483647, 7}},
        {"k,-2147483648,8", KeysMessage{INT32_MIN, 8}}, // slot range is the ring's to check
        {"start_sync", StartSyncMessage{}},
        {"ok_sync", OkSyncMessage{}},
        {"ok_sync,whatever", OkSyncMessage{}},
        // Rollback: the mode rides after the first field, so an older engine sees "start_sync".
        {"start_sync,rollback,4", StartSyncMessage{4}},
        {"start_sync,rollback,8,more", StartSyncMessage{8}},
        {"ok_sync,rollback,1", OkSyncMessage{1}},
        {"start_sync,rollback,9", StartSyncMessage{0}}, // out of range: the lockstep is asked for
        {"start_sync,rollback,0", StartSyncMessage{0}},
        {"start_sync,rollback,-3", StartSyncMessage{0}},
        {"start_sync,rollback", StartSyncMessage{0}},
        {"start_sync,ROLLBACK,4", StartSyncMessage{0}},
        {"ok_sync,rollback,x", OkSyncMessage{0}},
        {"i,3,17", InputMessage{3, 17}},
        {"i,999999999999999999,-1", InputMessage{999999999999999999, -1}},
        {"i,0,1", IgnoredLine{}},
        {"i,-2,1", IgnoredLine{}},
        {"i,1000000000000000000,1", IgnoredLine{}},
        {"i,3", IgnoredLine{}},
        {"i,3,2147483648", IgnoredLine{}},
        {"i,x,1", IgnoredLine{}},
        {"h,12,00000000deadbeef", HashMessage{12, 0xdeadbeef}},
        {"h,1,ffffffffffffffff", HashMessage{1, ~0ull}},
        // Ignored: unknown first fields, empty lines, malformed key and hash lines.
        {"", IgnoredLine{}},
        {"x,1,2", IgnoredLine{}},
        {"S,text", IgnoredLine{}},
        {"start_sync ", IgnoredLine{}},
        {"k", IgnoredLine{}},
        {"k,5", IgnoredLine{}},
        {"k,a,1", IgnoredLine{}},
        {"k,5,1x", IgnoredLine{}},
        {"k,0x10,1", IgnoredLine{}},
        {"k, 5,1", IgnoredLine{}},
        {"k,,1", IgnoredLine{}},
        {"k,-,1", IgnoredLine{}},
        {"k,--5,1", IgnoredLine{}},
        {"k,2147483648,1", IgnoredLine{}},
        {"k,-2147483649,1", IgnoredLine{}},
        {"k,99999999999999999999,1", IgnoredLine{}},
        {"h,0,1", IgnoredLine{}},
        {"h,-3,1", IgnoredLine{}},
        {"h,3", IgnoredLine{}},
        {"h,3,xyz", IgnoredLine{}},
        {"h,3,10000000000000000", IgnoredLine{}},
    };
    for (const Case& c : kCases) {
        const Message m = parseLine(c.line);
        // The alternative's index is checked first, and as an ASSERT, so a wrong alternative stops
        // this case before the std::get calls below could throw bad_variant_access on the expected
        // value.
        ASSERT_EQ(c.expected.index(), m.index()) << c.line;
        if (const auto* t = std::get_if<TextMessage>(&m)) {
            EXPECT_EQ(std::get<TextMessage>(c.expected).text, t->text);
        }
        if (const auto* k = std::get_if<KeysMessage>(&m)) {
            EXPECT_EQ(std::get<KeysMessage>(c.expected).keys, k->keys) << c.line;
            EXPECT_EQ(std::get<KeysMessage>(c.expected).slot, k->slot) << c.line;
        }
        // A rollback of 0 stands for a plain lockstep request, the same value startSyncLine(0)
        // writes as a bare "start_sync".
        if (const auto* r = std::get_if<StartSyncMessage>(&m)) {
            EXPECT_EQ(std::get<StartSyncMessage>(c.expected).rollback, r->rollback) << c.line;
        }
        if (const auto* r = std::get_if<OkSyncMessage>(&m)) {
            EXPECT_EQ(std::get<OkSyncMessage>(c.expected).rollback, r->rollback) << c.line;
        }
        if (const auto* i = std::get_if<InputMessage>(&m)) {
            EXPECT_EQ(std::get<InputMessage>(c.expected).frame, i->frame) << c.line;
            EXPECT_EQ(std::get<InputMessage>(c.expected).keys, i->keys) << c.line;
        }
        if (const auto* h = std::get_if<HashMessage>(&m)) {
            EXPECT_EQ(std::get<HashMessage>(c.expected).frame, h->frame) << c.line;
            EXPECT_EQ(std::get<HashMessage>(c.expected).hash, h->hash) << c.line;
        }
    }
}

// Every writer ends its line with a newline. Hashes are written as sixteen zero-padded lower-case
// hex digits, so 0xabcd becomes 000000000000abcd. The round trips use INT32_MIN and a hash with
// its top bit set, to check that the extremes survive writing and parsing.
TEST(Wire, MessagesAsWrittenAndReadBack) {
    EXPECT_EQ("s,a,b\n", textLine("a,b"));
    EXPECT_EQ("k,-5,7\n", keysLine(-5, 7));
    EXPECT_EQ("h,3,000000000000abcd\n", hashLine(3, 0xabcd));
    EXPECT_EQ("i,12,-7\n", inputLine(12, -7));
    EXPECT_EQ("start_sync\n", startSyncLine(0)) << "the lockstep's request as ever";
    EXPECT_EQ("ok_sync\n", okSyncLine(0));
    EXPECT_EQ("start_sync,rollback,8\n", startSyncLine(8));
    EXPECT_EQ("ok_sync,rollback,3\n", okSyncLine(3));
    const std::string keys = keysLine(INT32_MIN, 0);
    // substr drops the trailing newline, because parseLine takes a line the way LineBuffer hands
    // it out, without one.
    const auto parsed = std::get<KeysMessage>(parseLine(keys.substr(0, keys.size() - 1)));
    EXPECT_EQ(INT32_MIN, parsed.keys);
    const std::string hash = hashLine(9, 0x8000000000000001ull);
    EXPECT_EQ(0x8000000000000001ull, std::get<HashMessage>(parseLine(hash.substr(0, hash.size() - 1))).hash);
}

TEST(Wire, BytesAreCutIntoLinesWhateverTheChunks) {
    // The 30-byte stream holds four complete lines, one of them empty, then the six bytes "s,tail"
    // with no newline after them.
    const std::string stream = "s,one\nk,1,2\n\nstart_sync\ns,tail";
    // Chunks of 1, 2 and 5 bytes cut the lines, and the newlines between them, at different
    // places. A chunk of 64 is larger than the whole stream, so the stream arrives in a single
    // append.
    for (std::size_t chunk : {1u, 2u, 5u, 64u}) {
        LineBuffer buffer;
        std::vector<std::string> lines;
        // std::min shortens the last chunk so that append never reads past the stream. With chunk
        // 64, the only append takes min(64, 30) = 30 bytes.
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(buffer.append(stream.data() + at, std::min(chunk, stream.size() - at), lines));
        EXPECT_EQ((std::vector<std::string>{"s,one", "k,1,2", "", "start_sync"}), lines) << chunk;
        // pending counts the bytes still waiting for a newline: the six of "s,tail".
        EXPECT_EQ(6u, buffer.pending()) << "the unfinished line waits";
    }
}

// A line of exactly kMaxLineLength bytes before its newline is still accepted, so the cap is
// inclusive.
TEST(Wire, ALineLongerThanTheCapIsRefused) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    const std::string longest(kMaxLineLength, 'x');
    ASSERT_TRUE(buffer.append(longest.data(), longest.size(), lines));
    ASSERT_TRUE(buffer.append("\n", 1, lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kMaxLineLength, lines[0].size());

    // One byte more, arriving in pieces and after a complete line: refused, nothing kept.
    lines.clear();
    // The complete line "s,ok" is handed out at once, leaving kMaxLineLength - 10 bytes pending.
    // The 11 bytes added next bring the pending line to kMaxLineLength + 1, one byte over the cap.
    const std::string before = "s,ok\n" + std::string(kMaxLineLength - 10, 'y');
    ASSERT_TRUE(buffer.append(before.data(), before.size(), lines));
    EXPECT_EQ(std::vector<std::string>{"s,ok"}, lines);
    const std::string rest(11, 'z');
    // append reports the overflow by returning false and drops the pending bytes, so pending()
    // reads 0 instead of keeping part of the line.
    EXPECT_FALSE(buffer.append(rest.data(), rest.size(), lines));
    EXPECT_EQ(0u, buffer.pending());
}

} // namespace
