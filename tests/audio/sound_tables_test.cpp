// The two define.txt tables read into CBGM and SoundEffectTable and played through the mixer:
// once or loop by text comparison, loop points as the mixer plays them, line pieces, duplicate
// names, malformed lines skipped and named, and tables inside archives.
#include "AudioGame.h"

#include "audio/BGM.h"
#include "audio/SoundEffectTable.h"
#include "file_test_support.h"
#include "platform/internal/FileStream.h"
#include "util/Replay.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace {

using Tables = AudioGame;

// Gives back whatever `work` wrote to stderr while it ran, so that warnings can be compared as
// text.
std::string captureStderr(const std::function<void()>& work) {
    ::testing::internal::CaptureStderr();
    work();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(Tables, MusicPlaysOnceWhenTheLoopFieldsAreTheSameTextAndElseLoops) {
    // The expected cases give Once only when the two loop fields are the same text, so "0" and
    // "00" loop. An end of -1, another negative end, an end past the sound or an end before the
    // loop-back point all loop at the sound's length. A negative loop-back point goes back to
    // frame 0. A fifth field, as in "same number, other text", is dropped.
    const struct {
        const char* line;
        const char* name;
        int loopEnd;  // frames until the play jumps back (0: plays once)
        int loopBack; // where it jumps to
    } kCases[] = {
        {"a.wav,100,100,same text", "same text", 0, 0},
        {"a.wav,0,0,zeros", "zeros", 0, 0},
        {"a.wav,0,00,same number, other text", "same number", kSoundFrames, 0},
        {"a.wav,5000,12000,inside", "inside", 12000, 5000},
        {"a.wav,7000,-1,-1 is the length", "-1 is the length", kSoundFrames, 7000},
        {"a.wav,+300,-1,plus sign", "plus sign", kSoundFrames, 300},
        {"a.wav,3000,99999,end past the sound", "end past the sound", kSoundFrames, 3000},
        {"a.wav,9000,100,end before the loop-back point", "end before the loop-back point", kSoundFrames, 9000},
        {"a.wav,10,-2,other negative end", "other negative end", kSoundFrames, 10},
        {"a.wav,-5,8000,negative loop-back", "negative loop-back", 8000, 0},
    };
    writeSound("data/bgm/a.wav");
    std::string table;
    for (const auto& c : kCases) table += std::string(c.line) + "\r\n";
    game.write("data/bgm/define.txt", table);

    CBGM bgm;
    for (const auto& c : kCases) {
        const CBGM::Track* track = bgm.find(c.name);
        ASSERT_NE(nullptr, track) << c.line;
        // Music tables load their sounds streamed, not decoded.
        EXPECT_TRUE(isStreamed(track->sound)) << c.line;
        bgm.play(c.name);
        EXPECT_EQ(track->sound, bgm.current());
        if (c.loopEnd == 0) {
            EXPECT_EQ(platform::PlayType::Once, track->mode) << c.line;
            // kSoundFrames frames reach the end of a 20000-frame sound played once, so it stops.
            mix(kSoundFrames);
            EXPECT_FALSE(platform::isSoundPlaying(track->sound)) << c.line;
            continue;
        }
        EXPECT_EQ(platform::PlayType::Loop, track->mode) << c.line;
        // For "inside", after 11999 frames the position is 11999, and the 12000th mixed frame
        // sends it back to 5000.
        mix(c.loopEnd - 1);
        EXPECT_EQ(c.loopEnd - 1, platform::getSoundPosition(track->sound)) << c.line;
        mix(1);
        EXPECT_EQ(c.loopBack, platform::getSoundPosition(track->sound)) << c.line;
    }
}

TEST_F(Tables, MalformedLinesAreSkippedAndNamedTheRestLoads) {
    writeSound("data/bgm/a.wav");
    game.write("data/bgm/define.txt", "a.wav,0,-1,first\r\n"
                                      "\r\n"
                                      "a.wav,0,-1\r\n"
                                      "a.wav,1x,-1,letters\r\n"
                                      "a.wav,0, 5,space\r\n"
                                      "a.wav,5,5,untrimmed \r\n"
                                      "gone.wav,0,-1,gone\r\n"
                                      "a.wav,0,0,last,extra,fields\r\n");
    std::unique_ptr<CBGM> bgm;
    // The CBGM constructor reads the table, so the capture has to surround the construction.
    const std::string errors = captureStderr([&] { bgm = std::make_unique<CBGM>(); });
    EXPECT_EQ("kestav: warning: data/bgm/define.txt: line 2: 1 field(s), 4 needed; line skipped\n"
              "kestav: warning: data/bgm/define.txt: line 3: 3 field(s), 4 needed; line skipped\n"
              "kestav: warning: data/bgm/define.txt: line 4: loop position \"1x\" is not a decimal integer; line skipped\n"
              "kestav: warning: data/bgm/define.txt: line 5: loop position \" 5\" is not a decimal integer; line skipped\n"
              "kestav: warning: data/bgm/gone.wav: cannot be played: there is no such file; it stays silent\n",
              errors);
    // The empty string checks that the blank line made no track with an empty name.
    for (const char* skipped : {"letters", "space", ""}) EXPECT_EQ(nullptr, bgm->find(skipped)) << skipped;
    for (const char* loaded : {"first", "untrimmed ", "last"}) {
        ASSERT_NE(nullptr, bgm->find(loaded)) << loaded;
        EXPECT_NE(bgm->find(loaded)->sound, platform::noHandle) << loaded;
    }
    // Names are not trimmed, so "untrimmed" without its space finds nothing.
    EXPECT_EQ(nullptr, bgm->find("untrimmed"));
    ASSERT_NE(nullptr, bgm->find("gone")) << "a file that does not load is still a track";
    EXPECT_EQ(bgm->find("gone")->sound, platform::noHandle);

    writeSound("data/se/jump.wav");
    // An effect line needs two fields, so the lone "jump.wav" is skipped and the next line still
    // loads.
    game.write("data/se/define.txt", "jump.wav\r\njump.wav,jump\r\n");
    SoundEffectTable effects;
    EXPECT_EQ("kestav: warning: data/se/define.txt: line 1: 1 field(s), 2 needed; line skipped\n",
              captureStderr([&] { effects.load(); }));
    EXPECT_NE(effects.find("jump"), platform::noHandle);
}

// A later line with the same name replaces the earlier one, even when the later file fails to load
// and the earlier one loaded.
TEST_F(Tables, LaterDuplicateNamesWin) {
    writeSound("data/se/jump.wav");
    game.write("data/se/define.txt", "missing.wav,loads last\r\njump.wav,loads last\r\n"
                                     "jump.wav,fails last\r\nmissing.wav,fails last\r\n");
    SoundEffectTable effects;
    effects.load();
    EXPECT_NE(effects.find("loads last"), platform::noHandle);
    EXPECT_EQ(effects.find("fails last"), platform::noHandle);

    writeSound("data/bgm/a.wav");
    game.write("data/bgm/define.txt", "a.wav,0,0,track\r\na.wav,0,-1,track\r\n");
    CBGM bgm;
    EXPECT_EQ(platform::PlayType::Loop, bgm.find("track")->mode);
}

TEST_F(Tables, RepeatedEffectLinesKeepOneDecodedSoundPerFileInUse) {
    // A table repeating the same lines (once 1.5 GB of copies nothing could reach) keeps one
    // sound per file, and a sound whose every name was given to another file goes.
    writeSound("data/se/jump.wav");
    writeSound("data/se/hit.wav");
    writeSound("data/se/old.wav");
    std::string table = "old.wav,replaced\r\n";
    // The 300 copies give "jump", "hit" and "both" over and over. The last two lines then move
    // "both" to hit.wav and "replaced" from old.wav to jump.wav.
    for (int i = 0; i < 300; ++i) table += "jump.wav,jump\r\nhit.wav,hit\r\njump.wav,both\r\n";
    table += "hit.wav,both\r\njump.wav,replaced\r\n";
    game.write("data/se/define.txt", table);
    SoundEffectTable effects;
    effects.load();
    // Two sounds remain: jump and hit. old.wav lost its only name, so its sound went.
    EXPECT_EQ(2u, platform::internal::Mixer::instance().sounds.size());
    EXPECT_NE(effects.find("jump"), effects.find("hit"));
    EXPECT_EQ(effects.find("hit"), effects.find("both"));
    EXPECT_EQ(effects.find("jump"), effects.find("replaced"));
    EXPECT_TRUE(effects.find("jump"));
}

// A rollback game runs frames again: the sounds their earlier runs started are not started again,
// but one the corrected frame starts beyond them is, once; the sync test's runs start none.
TEST_F(Tables, FramesRunAgainStartOnlySoundsNotHeardBefore) {
    writeSound("data/se/jump.wav");
    writeSound("data/se/hit.wav");
    game.write("data/se/define.txt", "jump.wav,jump\r\nhit.wav,hit\r\n");
    SoundEffectTable effects;
    effects.load();
    // Counts the plays that `names` start at `frame`. When `again` is true, a replay::Scope lives
    // for the call, marking the frame as run again.
    const auto started = [&](std::int64_t frame, bool again, std::initializer_list<const char*> names) {
        const std::uint64_t before = platform::soundPlaysStarted();
        std::optional<replay::Scope> quiet;
        if (again) quiet.emplace();
        replay::soundFrame(frame);
        for (const char* name : names) effects.play(name);
        return platform::soundPlaysStarted() - before;
    };
    EXPECT_EQ(1u, started(5, false, {"jump"}));
    // The rerun of frame 5 matches its first jump against the earlier run, so only the hit and the
    // second jump start.
    EXPECT_EQ(2u, started(5, true, {"jump", "hit", "jump"})) << "the hit and the second jump are new";
    EXPECT_EQ(0u, started(5, true, {"jump", "hit", "jump"}));
    // A rerun that plays fewer sounds leaves the hit from the previous run playing and starts
    // nothing.
    EXPECT_EQ(0u, started(5, true, {"hit"})) << "a sound the correction takes back is not undone, nor restarted";
    EXPECT_EQ(1u, started(6, false, {"jump"}));
    // A first run of frame 5 after frame 6 forgets what frame 5 started before.
    EXPECT_EQ(1u, started(5, false, {"jump"})) << "a first run of a frame number starts its account afresh";
    // A rerun of frame 0 starts nothing, even sounds frame 0 has not played yet.
    EXPECT_EQ(0u, started(0, true, {"jump", "hit"})) << "frames run again outside a rollback game";
    EXPECT_EQ(2u, started(0, false, {"jump", "hit"}));
}

TEST_F(Tables, LinesEndAtCrLfOrLfAndComeInPiecesOf255Bytes) {
    writeSound("data/se/a.wav");
    writeSound("data/bgm/a.wav");
    // 6 bytes of "a.wav," plus 249 bytes of name make exactly 255.
    const std::string longName(249, 'n'); // "a.wav," + this is one 255-byte piece
    // The first 255 bytes have no line end, yet they form a line, and "a.wav,lf\n" is read as the
    // next one.
    game.write("data/se/define.txt", "a.wav," + longName + "a.wav,lf\n");
    SoundEffectTable effects;
    effects.load();
    EXPECT_NE(effects.find(longName), platform::noHandle);
    EXPECT_NE(effects.find("lf"), platform::noHandle) << "the second piece is a line of its own, ended by its LF";

    // The same table ended with LF and then with CRLF must give the same two tracks.
    for (const char* define : {"a.wav,0,0,one\na.wav,0,-1,two\n", "a.wav,0,0,one\r\na.wav,0,-1,two\r\n"}) {
        game.write("data/bgm/define.txt", define);
        CBGM music;
        ASSERT_NE(nullptr, music.find("one")) << define;
        ASSERT_NE(nullptr, music.find("two")) << define;
        EXPECT_EQ(platform::PlayType::Once, music.find("one")->mode);
        EXPECT_EQ(platform::PlayType::Loop, music.find("two")->mode);
    }

    game.write("data/bgm/define.txt", "a.wav,0,-1," + std::string(300, 'm') + "\r\n");
    std::unique_ptr<CBGM> longLine;
    EXPECT_EQ("kestav: warning: data/bgm/define.txt: line 2: 1 field(s), 4 needed; line skipped\n",
              captureStderr([&] { longLine = std::make_unique<CBGM>(); }));
    EXPECT_NE(nullptr, longLine->find(std::string(255 - 11, 'm')));
}

// With no data folder at all, both tables come out empty and write nothing to stderr.
TEST_F(Tables, MissingTablesAreEmptyWithoutAMessage) {
    SoundEffectTable effects;
    std::unique_ptr<CBGM> bgm;
    EXPECT_EQ("", captureStderr([&] {
                  effects.load();
                  bgm = std::make_unique<CBGM>();
              }));
    EXPECT_EQ(effects.find("anything"), platform::noHandle);
    EXPECT_EQ(nullptr, bgm->find("anything"));
    bgm->play("anything");
    EXPECT_EQ(bgm->current(), platform::noHandle);
}

TEST_F(Tables, TablesAndSoundsComeFromAnArchive) {
    writeSound("data/a.wav");
    // The WAV's bytes are read back so the same sound can be packed twice into the archive.
    std::ifstream in(game.path() / "data/a.wav", std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(kestav_test::writeArchive((game.path() / "data.dat").string(),
                                          {{"bgm/define.txt", "music.wav,100,200,music\r\n"},
                                           {"bgm/music.wav", wav},
                                           {"se/define.txt", "jump.wav,jump\r\n"},
                                           {"se/jump.wav", wav}},
                                          platform::internal::archiveKey()));
    // Removing the loose data folder means the tables and sounds can only come from data.dat.
    std::filesystem::remove_all(game.path() / "data");

    CBGM bgm;
    bgm.play("music");
    // The track loops from 100 to 200, so after 200 frames it is back at 100.
    mix(200);
    EXPECT_EQ(100, platform::getSoundPosition(bgm.current()));
    bgm.stop();

    SoundEffectTable effects;
    effects.load();
    effects.play("jump");
    EXPECT_TRUE(platform::isSoundPlaying(effects.find("jump")));
    // The effect is at frame 1000 when heard, so its left sample there is 1000.
    EXPECT_EQ(1000, mix(1001)[2 * 1000]) << "decoded from the archive";
}

} // namespace

namespace {

// The demo as the build leaves it: its music plays a 2-second intro, then loops a 4-second
// phrase from sample 88200.
using DemoGame = AudioGame;

// The inner block destroys the tables before `demo`, so they go while the demo folder is still the
// working directory. The theme is 6 seconds long and loops back to 88200, which is 2 seconds at
// 44.1 kHz, once its whole length has been mixed.
TEST_F(DemoGame, MusicLoopsBackToTheStartOfThePhrase) {
    {
        WorkingDirectory demo(KESTAV_BINARY_DIR "/src/app");
        CBGM bgm;
        const CBGM::Track* theme = bgm.find("theme");
        ASSERT_NE(nullptr, theme);
        ASSERT_NE(theme->sound, platform::noHandle);
        constexpr int kLength = 6 * 44100;
        EXPECT_EQ(kLength, platform::getSoundLength(theme->sound));
        bgm.play("theme");
        mix(kLength);
        EXPECT_EQ(88200, platform::getSoundPosition(theme->sound));

        SoundEffectTable effects;
        effects.load();
        EXPECT_NE(effects.find("chime"), platform::noHandle);
    }
}

} // namespace
