// Archives standing in for missing folders: lookup, disk priority, keys and damaged files.
#include "platform/File.h"
#include "platform/internal/Archive.h"
#include "platform/internal/FileStream.h"
#include "platform/internal/Hooks.h"
#include "file_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

using kestav_test::TempDir;
using kestav_test::writeArchive;
using kestav_test::writeFile;

namespace {

// Every archive here is written with this key, and SetUp installs it as the engine's key, so
// entries are found unless a test sets another key.
const char* const kKey = "test_key_ab";

// Reads through the platform layer, so archive-backed paths behave like disk paths. A failed open
// returns "<absent>", which keeps a missing file apart from an empty one. The buffer is sized from
// getFileSize, clamped at 0 because that gives -1 for a missing file, then trimmed to the count
// readFile returns.
std::string readWhole(const std::string& path) {
    platform::FileHandle file = platform::openFile(path);
    if (!file) return "<absent>";
    std::string content(static_cast<std::size_t>(std::max<std::int64_t>(platform::getFileSize(path), 0)), '\0');
    content.resize(static_cast<std::size_t>(platform::readFile(file, content.data(), content.size())));
    platform::closeFile(file);
    return content;
}

// SetUp saves the engine's own archive key and TearDown puts it back, so the test key set here
// does not carry into later tests.
class Archives : public ::testing::Test {
protected:
    void SetUp() override {
        buildKey_ = platform::internal::archiveKey();
        platform::internal::fileSetArchiveKey(kKey);
    }
    void TearDown() override { platform::internal::fileSetArchiveKey(buildKey_); }
    std::string buildKey_;
    TempDir dir;
};

} // namespace

// An archive named as a folder plus the extension, such as data.dat, answers for that folder when
// the folder is missing. This works at any depth (game2/data/bgm.dat answers for game2/data/bgm/)
// and with both the traditional and the AES encryption. The se/ folder on disk is read from disk,
// and paths containing . and .. are resolved before the lookup.
TEST_F(Archives, MissingFoldersAreReadFromTheirArchives) {
    ASSERT_TRUE(writeArchive(dir / "data.dat", {{"system/system.xtal", "title"}, {"xtal/define.txt", "a\r\nb\r\n"}}, kKey));
    ASSERT_TRUE(writeArchive(dir / "game2/data/bgm.dat", {{"define.txt", "t.ogg,0,0,t"}}, kKey, ZIP_EM_AES_256));
    writeFile(dir / "game2/data/se/define.txt", "disk");

    EXPECT_EQ(readWhole(dir / "data/system/system.xtal"), "title") << "data.dat stands for data/";
    EXPECT_EQ(platform::getFileSize(dir / "data/system/system.xtal"), 5);
    EXPECT_EQ(readWhole(dir / "game2/data/bgm/define.txt"), "t.ogg,0,0,t") << "data/bgm.dat, AES";
    EXPECT_EQ(readWhole(dir / "game2/data/se/define.txt"), "disk");
    EXPECT_EQ(readWhole(dir / "data/./system/../system/system.xtal"), "title");

    // Line reads on an archived entry drop the CRLF endings: "a\r\nb\r\n" reads as "a", then "b",
    // and then the end is reached.
    platform::FileHandle file = platform::openFile(dir / "data/xtal/define.txt");
    EXPECT_EQ(platform::readFileLine(file), "a");
    EXPECT_EQ(platform::readFileLine(file), "b");
    EXPECT_TRUE(platform::isFileEnd(file));
    platform::closeFile(file);

    // -1 is the size of anything that is not a file: an absent entry, a folder inside the archive,
    // and a path that treats the archive file itself as a folder.
    EXPECT_EQ(platform::getFileSize(dir / "data/system/missing.xtal"), -1);
    EXPECT_EQ(platform::getFileSize(dir / "data/system"), -1) << "folders inside archives are not files";
    EXPECT_EQ(platform::getFileSize(dir / "data.dat/system/system.xtal"), -1);
}

// Once data/ exists on disk, data.dat is not consulted at all, not even for names the disk folder
// lacks. The archive stands in for a whole folder, never for single files.
TEST_F(Archives, DiskWins) {
    ASSERT_TRUE(writeArchive(dir / "data.dat", {{"a.txt", "archive"}, {"only-in-archive.txt", "archive"}}, kKey));
    writeFile(dir / "data/a.txt", "disk");
    EXPECT_EQ(readWhole(dir / "data/a.txt"), "disk");
    EXPECT_EQ(platform::getFileSize(dir / "data/a.txt"), 4);
    EXPECT_EQ(platform::getFileSize(dir / "data/only-in-archive.txt"), -1)
        << "an existing folder is never replaced by its archive";
}

// Only the configured extension is looked for, so data.pak is ignored until the setting becomes
// "pak". The test sets "dat" back itself, because TearDown restores only the key.
TEST_F(Archives, TheExtensionIsASetting) {
    ASSERT_TRUE(writeArchive(dir / "data.pak", {{"a.txt", "pak"}}, kKey));
    EXPECT_EQ(platform::getFileSize(dir / "data/a.txt"), -1);
    platform::internal::fileSetArchiveExtension("pak");
    EXPECT_EQ(readWhole(dir / "data/a.txt"), "pak");
    platform::internal::fileSetArchiveExtension("dat");
}

// With a wrong key, every one of the 40 entries and the AES entry must stay hidden, both from
// getFileSize and from openFile. Setting the right key back makes them readable again without a
// call to clearArchiveCache.
TEST_F(Archives, AWrongKeyFindsNothingAndTheKeyCanChange) {
    // Several entries: the traditional key check lets one wrong key in 256 through to the CRC test.
    std::vector<std::pair<std::string, std::string>> entries;
    // Entry i is 100 + i copies of the letter 'a' + i % 26, so f3 is 103 copies of 'd', as read
    // back below.
    for (int i = 0; i < 40; ++i) entries.emplace_back("f" + std::to_string(i), std::string(100 + i, 'a' + i % 26));
    ASSERT_TRUE(writeArchive(dir / "data.dat", entries, kKey));
    ASSERT_TRUE(writeArchive(dir / "aes/data.dat", {{"f0", "aes"}}, kKey, ZIP_EM_AES_256));

    platform::internal::fileSetArchiveKey("wrong_key_x");
    for (int i = 0; i < 40; ++i) {
        std::string path = dir / ("data/f" + std::to_string(i));
        EXPECT_EQ(platform::getFileSize(path), -1) << path;
        EXPECT_EQ(platform::openFile(path), platform::noHandle) << path;
    }
    EXPECT_EQ(platform::getFileSize(dir / "aes/data/f0"), -1);

    platform::internal::fileSetArchiveKey(kKey);
    EXPECT_EQ(readWhole(dir / "data/f3"), std::string(103, 'd'));
    EXPECT_EQ(readWhole(dir / "aes/data/f0"), "aes");
}

// A file that opens with the zip local-header signature "PK\3\4" but is otherwise not a zip yields
// no entries. The second archive is corrupted after it is written, and its entry must then be
// refused instead of read back altered.
TEST_F(Archives, DamagedArchivesFindNothing) {
    writeFile(dir / "data.dat", "PK\3\4 this is not a zip file");
    EXPECT_EQ(platform::getFileSize(dir / "data/a.txt"), -1);
    EXPECT_EQ(platform::openFile(dir / "data/a.txt"), platform::noHandle);

    std::string noise(4000, '\0');
    unsigned state = 1;
    // A linear congruential generator whose top byte fills each position, giving noise that
    // deflate cannot shrink. The flipped middle byte therefore lands inside the encrypted entry
    // data rather than in headers.
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(writeArchive(dir / "b/data.dat", {{"a.txt", noise}}, kKey));
    std::string bytes = readWhole(dir / "b/data.dat");
    bytes[bytes.size() / 2] ^= 0x55; // inside the encrypted data, which does not compress
    writeFile(dir / "c/data.dat", bytes);
    EXPECT_EQ(platform::getFileSize(dir / "c/data/a.txt"), -1);
}

// Runs the kestav-pack tool built with the tests, once with its default encryption and once with
// --aes. Each time the source folder is renamed away so that only the tool's output can answer the
// reads. clearArchiveCache drops whatever the engine kept from the previous round. A source folder
// that does not exist must make the tool exit nonzero.
TEST_F(Archives, ThePackingToolMakesArchivesTheEngineReads) {
    const std::string tool = KESTAV_BINARY_DIR "/tools/kestav-pack/kestav-pack";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kestav-pack is not built";
    writeFile(dir / "game/data/system/system.xtal", "TITLE: \"packed\";");
    writeFile(dir / "game/data/bgm/define.txt", "title.ogg,0,0,title\r\n");
    for (const char* flags : {"", " --aes"}) {
        // The paths are single-quoted for the shell, and the tool's output is thrown away.
        std::string command = "'" + tool + "' '" + (dir / "game/data") + "' --key " + kKey + flags + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::filesystem::rename(dir / "game/data", dir / "game/unpacked");
        platform::internal::clearArchiveCache();
        EXPECT_EQ(readWhole(dir / "game/data/system/system.xtal"), "TITLE: \"packed\";") << flags;
        EXPECT_EQ(readWhole(dir / "game/data/bgm/define.txt"), "title.ogg,0,0,title\r\n") << flags;
        // Moving the folder back lets the second round pack the same files again.
        std::filesystem::rename(dir / "game/unpacked", dir / "game/data");
    }
    std::string bad = "'" + tool + "' '" + (dir / "nothing") + "' 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0) << "a missing folder is an error";
}

TEST_F(Archives, AnArchiveInsideThePackedFolderGoesInAsItsFiles) {
    // data/bgm.dat stood in for data/bgm/ on disk; inside data.dat the engine opens no archive, so
    // the packer takes its files in as bgm/... An archive beside its own folder, one the key does
    // not open, one whose entry leaves its folder and a .dat that is no archive go in as they are.
    const std::string tool = KESTAV_BINARY_DIR "/tools/kestav-pack/kestav-pack";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kestav-pack is not built";
    ASSERT_TRUE(writeArchive(dir / "game/data/bgm.dat", {{"define.txt", "title.ogg,0,0,title\r\n"}, {"sub/a.txt", "a"}}, kKey));
    ASSERT_TRUE(writeArchive(dir / "game/data/se.dat", {{"x.txt", "old"}}, kKey));
    writeFile(dir / "game/data/se/x.txt", "disk");
    ASSERT_TRUE(writeArchive(dir / "game/data/other.dat", {{"y.txt", "y"}}, "another key"));
    ASSERT_TRUE(writeArchive(dir / "game/data/evil.dat", {{"../system/system.xtal", "replaced"}}, kKey));
    writeFile(dir / "game/data/system/system.xtal", "TITLE: 1;");
    writeFile(dir / "game/data/actor/a/command.dat", "not an archive");

    // The tool's report goes to pack.log. It must announce bgm.dat's two files packed as bgm/...,
    // warn about the archive with the other key and the entry that leaves its folder, and say
    // nothing about command.dat.
    const std::string log = dir / "pack.log";
    const std::string command = "'" + tool + "' '" + (dir / "game/data") + "' --key " + kKey + " >'" + log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string said = readWhole(log);
    EXPECT_NE(std::string::npos, said.find("bgm.dat: its 2 files packed as bgm/...")) << said;
    EXPECT_NE(std::string::npos, said.find("warning: other.dat: an archive that the key does not open")) << said;
    EXPECT_NE(std::string::npos, said.find("warning: evil.dat: its entry \"../system/system.xtal\"")) << said;
    EXPECT_EQ(std::string::npos, said.find("command.dat")) << said;

    // With the sources moved away, the reads show bgm.dat's files under bgm/, se/x.txt from disk
    // rather than from se.dat, system.xtal untouched by evil.dat, command.dat as plain bytes, and
    // se.dat still an archive starting with "PK".
    std::filesystem::rename(dir / "game/data", dir / "game/unpacked");
    platform::internal::clearArchiveCache();
    EXPECT_EQ(readWhole(dir / "game/data/bgm/define.txt"), "title.ogg,0,0,title\r\n");
    EXPECT_EQ(readWhole(dir / "game/data/bgm/sub/a.txt"), "a");
    EXPECT_EQ(readWhole(dir / "game/data/se/x.txt"), "disk");
    EXPECT_EQ(readWhole(dir / "game/data/system/system.xtal"), "TITLE: 1;");
    EXPECT_EQ(readWhole(dir / "game/data/actor/a/command.dat"), "not an archive");
    EXPECT_EQ(readWhole(dir / "game/data/se.dat").substr(0, 2), "PK");
}

// A listing gives the names directly under a folder, subfolders and files alike, sorted by bytes.
// Inside an archive, folders exist only through the paths of their entries, a trailing slash
// changes nothing, and a folder that exists nowhere lists as empty.
TEST_F(Archives, FoldersAreListedFromDiskOrFromTheirArchive) {
    ASSERT_TRUE(writeArchive(dir / "data.dat",
                             {{"actor/b/code/preset.act", "b"}, {"actor/a/tex/x.png", "a"}, {"actor/c.txt", "c"},
                              {"scene/start.xtal", "s"}},
                             kKey));
    using Names = std::vector<std::string>;
    EXPECT_EQ(platform::getFolderEntries(dir / "data/actor"), (Names{"a", "b", "c.txt"})) << "folders and files, byte order";
    EXPECT_EQ(platform::getFolderEntries(dir / "data/actor/"), (Names{"a", "b", "c.txt"}));
    EXPECT_EQ(platform::getFolderEntries(dir / "data"), (Names{"actor", "scene"})) << "the archive's own folder";
    EXPECT_EQ(platform::getFolderEntries(dir / "data/actor/b/code"), (Names{"preset.act"}));
    EXPECT_EQ(platform::getFolderEntries(dir / "data/none"), Names{});
    EXPECT_EQ(platform::getFolderEntries(dir / "nowhere/actor"), Names{});

    // A folder on disk is listed from disk, and its archive is not consulted.
    writeFile(dir / "game2/data/actor/z/code/preset.act", "z");
    writeFile(dir / "game2/data/actor/y.txt", "y");
    ASSERT_TRUE(writeArchive(dir / "game2/data/actor.dat", {{"w/code/preset.act", "w"}}, kKey));
    EXPECT_EQ(platform::getFolderEntries(dir / "game2/data/actor"), (Names{"y.txt", "z"}));
    // A packed folder of its own (data/actor.dat beside a data/ on disk).
    writeFile(dir / "game3/data/scene/start.xtal", "s");
    // Here data/ exists on disk but data/actor/ does not, so data/actor.dat lists actor/, just as
    // data.dat lists data/ when data/ is missing.
    ASSERT_TRUE(writeArchive(dir / "game3/data/actor.dat", {{"w/code/preset.act", "w"}, {"v/tex/a.png", "v"}}, kKey));
    EXPECT_EQ(platform::getFolderEntries(dir / "game3/data/actor"), (Names{"v", "w"}));
}
