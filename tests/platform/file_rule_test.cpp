// The one rule for every file the engine reads: regular files and archive entries only, each
// kind within its size limit, every refusal one warning naming the file; nothing blocks.
#include "platform/File.h"
#include "platform/internal/Archive.h"
#include "platform/internal/FileStream.h"
#include "platform/internal/Hooks.h"
#include "file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kestav_test::TempDir;
using kestav_test::writeArchive;
using kestav_test::writeFile;

namespace {

// 1024 * 1024 is 1048576, so 64 * kMiB is 67108864, the limit the over-limit warning below quotes.
constexpr std::int64_t kMiB = 1024 * 1024;

// Gives a file of any size without writing its bytes: an empty file is created, then truncate
// extends it, and the added range reads back as zero bytes.
void makeSparseFile(const std::string& path, std::int64_t size) {
    writeFile(path, "");
    // An ASSERT in a void helper returns from the helper only, so the calling test keeps running
    // after a failed truncate.
    ASSERT_EQ(0, ::truncate(path.c_str(), size));
}

struct Read {
    std::optional<std::string> bytes;
    std::string warning;
};

// Warnings are expected on standard error, so stderr is captured around exactly one read and
// handed back with the result.
Read readCapturingWarnings(const std::string& path, platform::FileKind kind) {
    ::testing::internal::CaptureStderr();
    // Brace initialisation runs readWholeFile before GetCapturedStderr, so the warning it prints
    // is inside the capture.
    Read read{platform::readWholeFile(path, kind), {}};
    read.warning = ::testing::internal::GetCapturedStderr();
    return read;
}

} // namespace

// Script, Map and Data share the 64 MiB limit, while Image and Sound share 256 MiB.
TEST(FileRule, TheLimitsPerKind) {
    EXPECT_EQ(64 * kMiB, platform::fileSizeLimit(platform::FileKind::Script));
    EXPECT_EQ(64 * kMiB, platform::fileSizeLimit(platform::FileKind::Map));
    EXPECT_EQ(64 * kMiB, platform::fileSizeLimit(platform::FileKind::Data));
    EXPECT_EQ(256 * kMiB, platform::fileSizeLimit(platform::FileKind::Image));
    EXPECT_EQ(256 * kMiB, platform::fileSizeLimit(platform::FileKind::Sound));
}

TEST(FileRule, OnlyRegularFilesWithinTheLimitAreRead) {
    TempDir dir;
    writeFile(dir / "empty.xtal", "");
    writeFile(dir / "small.xtal", "a: 1;");
    std::filesystem::create_directories(dir / "folder.xtal");
    ASSERT_EQ(0, ::mkfifo((dir / "fifo.xtal").c_str(), 0600));
    // The link is followed and the target judged, so the case table expects it refused as a
    // device, not read.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.xtal");
    // A link to a folder is expected to be reported as a folder, again by its target.
    std::filesystem::create_symlink(dir / "folder.xtal", dir / "folder-link.xtal");
    // Exactly 64 MiB is accepted, and one byte more (60) is refused for a script.
    makeSparseFile(dir / "at-limit.xtal", 64 * kMiB);
    makeSparseFile(dir / "over-limit.xtal", 64 * kMiB + 1);
    // The same 67108865 bytes as over-limit.xtal, but read as a Sound, whose 256 MiB limit lets it
    // through.
    makeSparseFile(dir / "big-sound.ogg", 64 * kMiB + 1);

    // A missing file is refused with no warning, so an empty size and a null warning together mean
    // a silent refusal.
    const struct {
        const char* name;
        platform::FileKind kind;
        std::optional<std::size_t> size; // none: refused
        const char* warning;             // in the one warning line; null: none
    } kCases[] = {
        {"empty.xtal", platform::FileKind::Script, 0, nullptr},
        {"small.xtal", platform::FileKind::Script, 5, nullptr},
        {"missing.xtal", platform::FileKind::Script, std::nullopt, nullptr},
        {"folder.xtal", platform::FileKind::Script, std::nullopt, "not a file (a folder)"},
        {"folder-link.xtal", platform::FileKind::Script, std::nullopt, "not a file (a folder)"},
        {"fifo.xtal", platform::FileKind::Script, std::nullopt, "not a file (a FIFO)"},
        {"zero.xtal", platform::FileKind::Script, std::nullopt, "not a file (a device)"},
        {"at-limit.xtal", platform::FileKind::Script, 64 * kMiB, nullptr},
        {"over-limit.xtal", platform::FileKind::Script, std::nullopt, "67108865 bytes, over the limit of 67108864 bytes for a script"},
        {"big-sound.ogg", platform::FileKind::Sound, 64 * kMiB + 1, nullptr},
    };
    for (const auto& c : kCases) {
        const Read read = readCapturingWarnings(dir / c.name, c.kind);
        // Only the byte count is compared; a refusal maps to nullopt on both sides.
        EXPECT_EQ(c.size, read.bytes ? std::optional<std::size_t>(read.bytes->size()) : std::nullopt) << c.name;
        if (c.warning) {
            // Exactly one newline means the refusal printed a single warning line.
            EXPECT_EQ(1, std::count(read.warning.begin(), read.warning.end(), '\n')) << c.name << ": " << read.warning;
            // The warning must contain the path exactly as it was passed in.
            EXPECT_NE(std::string::npos, read.warning.find(dir / c.name)) << c.name << ": " << read.warning;
            EXPECT_NE(std::string::npos, read.warning.find(c.warning)) << c.name << ": " << read.warning;
        } else {
            // Accepted reads and silent refusals must print nothing.
            EXPECT_EQ("", read.warning) << c.name;
        }
    }
    // Line-by-line readers go through the same rule.
    ::testing::internal::CaptureStderr();
    // openFile applies the same check, so a FIFO gives noHandle and the same wording.
    EXPECT_EQ(platform::noHandle, platform::openFile(dir / "fifo.xtal"));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("not a file (a FIFO)"));
}

TEST(FileRule, AnArchiveEntryOverTheLimitIsNotInflated) {
    TempDir dir;
    // The archive is written with the same key the file layer reads with.
    const std::string key = platform::internal::archiveKey();
    // Entries of dir/data.dat are read back below as files under dir/data/.
    ASSERT_TRUE(writeArchive(dir / "data.dat", {{"big.xtal", std::string(64 * kMiB + 1, ' ')}, {"ok.xtal", "b: 2;"}}, key));
    // Cleared so the read below sees the archive just written.
    platform::internal::clearArchiveCache();
    // The entry is 67108865 bytes, one over the script limit.
    const Read big = readCapturingWarnings(dir / "data/big.xtal", platform::FileKind::Script);
    EXPECT_FALSE(big.bytes);
    // The warning names the entry under its folder-style path, with its size.
    EXPECT_NE(std::string::npos, big.warning.find("data/big.xtal: 67108865 bytes, over the limit")) << big.warning;
    // value_or turns a refusal into a readable mismatch; the sibling entry of the same archive
    // must still be read.
    EXPECT_EQ("b: 2;", platform::readWholeFile(dir / "data/ok.xtal", platform::FileKind::Script).value_or("<none>"));
}

TEST(FileRule, WarningsNameFilesRelativeToTheGameFolder) {
    // gamePath strips this folder's prefix, keeps an absolute path outside it unchanged and leaves
    // a relative path as it is.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ("data/scene/start.xtal", platform::gamePath(here + "/data/scene/start.xtal"));
    EXPECT_EQ("/elsewhere/file", platform::gamePath("/elsewhere/file"));
    EXPECT_EQ("data/x", platform::gamePath("data/x"));
}
