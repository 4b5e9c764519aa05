// The file layer on disk: sizes, handles and the CR LF line reader.
#include "platform/File.h"
#include "file_test_support.h"

#include <gtest/gtest.h>

using kestav_test::TempDir;
using kestav_test::writeFile;

namespace {

// Reads until the handle reports its end; the 100-line cap ends the loop if that never happens,
// and a failed open yields no lines.
std::vector<std::string> readAllLines(const std::string& path) {
    std::vector<std::string> lines;
    platform::FileHandle file = platform::openFile(path);
    if (!file) return lines;
    while (!platform::isFileEnd(file) && lines.size() < 100) lines.push_back(platform::readFileLine(file));
    platform::closeFile(file);
    return lines;
}

// n 'x' bytes, for lines of an exact length.
std::string x(std::size_t n) { return std::string(n, 'x'); }

} // namespace

// Worked: 300 bytes split into 255 and 45, and 595 into 255, 255 and 85; when the 255th byte is a
// lead byte (x(254) then a two-byte character) the piece stops at 254 so the character is never
// cut.
TEST(FileLayer, ReadLineSplitsAtCrLfOrLfAndIntoPiecesOf255Bytes) {
    const std::string kHiragana = "\x82\xA0"; // a two-byte Shift-JIS character
    const struct {
        const char* why;
        std::string content;
        std::vector<std::string> lines;
    } kCases[] = {
        {"CR LF ends lines", "abc\r\ndef\r\n", {"abc", "def"}},
        {"the last line needs no CR LF", "abc\r\ndef", {"abc", "def"}},
        {"empty lines are lines", "\r\n\r\nz", {"", "", "z"}},
        {"LF ends lines too", "abc\ndef\r\n", {"abc", "def"}},
        {"LF-only empty lines are lines", "\n\nz\n", {"", "", "z"}},
        {"a lone CR is data", "a\rb\r\n", {"a\rb"}},
        {"a long line comes in pieces", x(300) + "\r\ny", {x(255), x(45), "y"}},
        {"exactly 255 bytes: the CR LF still ends the line", x(255) + "\r\ny", {x(255), "y"}},
        {"a character whose lead byte is the 255th starts the next piece", x(254) + kHiragana + "z",
         {x(254), kHiragana + "z"}},
        {"a character ending at byte 255 stays in the piece", x(253) + kHiragana + "z", {x(253) + kHiragana, "z"}},
        {"a lead byte without a trail byte is one byte", x(254) + "\x82\r\nz", {x(254) + "\x82", "z"}},
        {"exactly 255 bytes: the LF still ends the line", x(255) + "\ny", {x(255), "y"}},
        {"a lead byte before LF is one byte", "a\x82\nz", {"a\x82", "z"}},
        {"an LF-only file with a long line", "aaaa\n" + x(595), {"aaaa", x(255), x(255), x(85)}},
    };
    TempDir dir;
    for (const auto& c : kCases) {
        // The same file is rewritten for each case, and the earlier content is replaced, not
        // appended to.
        writeFile(dir / "lines.txt", c.content);
        EXPECT_EQ(readAllLines(dir / "lines.txt"), c.lines) << c.why;
    }
}

TEST(FileLayer, SizesAndBytes) {
    TempDir dir;
    // writeFile makes the data folder first, so the folder case at 174 exists.
    writeFile(dir / "data/a.bin", std::string("\0\1\2\3\4", 5));
    EXPECT_EQ(platform::getFileSize(dir / "data/a.bin"), 5);
    EXPECT_EQ(platform::getFileSize(dir / "data/missing.bin"), -1);
    // A folder gives -1 just like a missing file.
    EXPECT_EQ(platform::getFileSize(dir / "data"), -1) << "a folder is not a file";
    EXPECT_EQ(platform::openFile(dir / "data"), platform::noHandle);
    EXPECT_EQ(platform::openFile(dir / "missing"), platform::noHandle);

    platform::FileHandle file = platform::openFile(dir / "data/a.bin");
    ASSERT_TRUE(file);
    char buffer[8] = {};
    // Three of the five bytes are read, so the end is not reached yet.
    EXPECT_EQ(platform::readFile(file, buffer, 3), 3);
    EXPECT_FALSE(platform::isFileEnd(file));
    EXPECT_EQ(platform::readFile(file, buffer + 3, 8), 2);
    EXPECT_EQ(std::string(buffer, 5), std::string("\0\1\2\3\4", 5));
    // The end shows after the short read that returned only the remaining 2 bytes.
    EXPECT_TRUE(platform::isFileEnd(file));
    // Reading past the end returns 0, not an error value.
    EXPECT_EQ(platform::readFile(file, buffer, 8), 0);
    platform::closeFile(file);
}

TEST(FileLayer, InvalidHandlesAreIgnored) {
    char buffer[4];
    // Zero, noHandle and a never-issued number must all behave alike: nothing read, end reported,
    // an empty line, and closing does nothing.
    for (platform::FileHandle bad : {platform::FileHandle{0}, platform::FileHandle{platform::noHandle}, platform::FileHandle{987654}}) {
        EXPECT_EQ(platform::readFile(bad, buffer, 4), 0);
        EXPECT_TRUE(platform::isFileEnd(bad));
        EXPECT_EQ(platform::readFileLine(bad), "");
        platform::closeFile(bad);
    }
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    platform::FileHandle file = platform::openFile(dir / "a.txt");
    platform::closeFile(file);
    // Once closed, a handle counts as invalid and reads 0 bytes.
    EXPECT_EQ(platform::readFile(file, buffer, 4), 0) << "a closed handle reads nothing";
}
