// CBGM's play, stop and setVolume, and sound effects played by name, heard through the mixer.
#include "AudioGame.h"

#include "audio/BGM.h"
#include "audio/SoundEffectTable.h"

#include <cmath>

namespace {

// Each test starts with two music files and a table of three tracks. "loop" runs from 0 to the
// sound's end (-1). "once" has the same text in both loop fields, so it plays once. "gone" names a
// file that does not exist, so its handle stays noHandle.
class Playing : public AudioGame {
protected:
    void SetUp() override {
        AudioGame::SetUp();
        writeSound("data/bgm/a.wav");
        writeSound("data/bgm/b.wav");
        // Each line holds the file, the loop-back point, the loop end and the name.
        game.write("data/bgm/define.txt", "a.wav,0,-1,loop\r\n"
                                          "b.wav,0,0,once\r\n"
                                          "missing.wav,0,0,gone\r\n");
        bgm = std::make_unique<CBGM>();
        loop = bgm->find("loop")->sound;
        once = bgm->find("once")->sound;
    }

    // The left sample heard at output frame `at` of the next `frames` mixed.
    static int heard(int frames, int at) { return mix(frames)[2 * static_cast<std::size_t>(at)]; }

    std::unique_ptr<CBGM> bgm;
    platform::SoundHandle loop, once;
};

TEST_F(Playing, PlayOfTheCurrentTrackDoesNotRestartIt) {
    bgm->play("loop");
    mix(1000);
    bgm->play("loop");
    // A second play of the track already playing leaves it at frame 1000, where the 1000 mixed
    // frames put it.
    EXPECT_EQ(1000, platform::getSoundPosition(loop));

    bgm->stop();
    EXPECT_FALSE(platform::isSoundPlaying(loop));
    EXPECT_EQ(bgm->current(), platform::noHandle);
    bgm->play("loop");
    EXPECT_EQ(0, platform::getSoundPosition(loop)) << "stopped, then played: from the start again";
}

TEST_F(Playing, APlayOnceTrackThatHasEndedIsNotRestartedByItsName) {
    bgm->play("once");
    mix(kSoundFrames + 10);
    EXPECT_FALSE(platform::isSoundPlaying(once));
    bgm->play("once");
    EXPECT_FALSE(platform::isSoundPlaying(once));
    EXPECT_EQ(once, bgm->current());
}

TEST_F(Playing, AnotherTrackStopsTheCurrentOneAndUnknownNamesDoNothing) {
    bgm->play("loop");
    mix(500);
    bgm->play("no such track");
    EXPECT_EQ(loop, bgm->current());
    EXPECT_EQ(500, platform::getSoundPosition(loop));

    bgm->play("once");
    EXPECT_FALSE(platform::isSoundPlaying(loop));
    EXPECT_EQ(0, platform::getSoundPosition(once));

    bgm->play("gone");
    EXPECT_FALSE(platform::isSoundPlaying(once)) << "a track whose file did not load stops the music";
    EXPECT_EQ(bgm->current(), platform::noHandle);
    bgm->play("loop");
    EXPECT_TRUE(platform::isSoundPlaying(loop));
}

TEST_F(Playing, VolumeIsKeptForTheNextPlayAndAppliesToTheCurrentTrack) {
    bgm->setVolume(128);
    EXPECT_EQ(128, bgm->volume());
    EXPECT_EQ(bgm->current(), platform::noHandle) << "nothing starts";
    bgm->play("loop");
    // Left sample n is n, so frame 1000 at 128/255 volume is lround(501.96) = 502.
    EXPECT_EQ(std::lround(1000 * 128 / 255.0), heard(1001, 1000));
    bgm->setVolume(51);
    // 1001 frames are already mixed, so the next frame is 1001, and 1001 * 51 / 255 = 200.2 rounds
    // to 200.
    EXPECT_EQ(std::lround(1001 * 51 / 255.0), heard(1, 0));
    bgm->setVolume(0);
    EXPECT_EQ(0, heard(1, 0));
    bgm->setVolume(1000);
    // 1001 + 1 + 1 frames are mixed by now, so frame 1003 is heard unscaled.
    EXPECT_EQ(1003, heard(1, 0)) << "above 255 is full volume";

    bgm->stop();
    bgm->setVolume(64);
    bgm->play("once");
    // A volume set while nothing plays is kept and scales the next track played.
    EXPECT_EQ(std::lround(1000 * 64 / 255.0), heard(1001, 1000));
}

TEST_F(Playing, SoundEffectsPlayByNameFromMemoryOverlappingAtTheirOwnVolume) {
    writeSound("data/se/jump.wav");
    game.write("data/se/define.txt", "jump.wav,jump\r\nmissing.wav,gone\r\n");
    bgm->setVolume(0); // music volume: not for effects
    SoundEffectTable effects;
    effects.load();
    const platform::SoundHandle jump = effects.find("jump");
    EXPECT_FALSE(isStreamed(jump)) << "decoded into memory, though the music table left streaming on";

    effects.play("jump");
    mix(100);
    effects.play("jump");
    // After the last heard() mixed one frame, the first play is at frame 101 and the second at 1.
    EXPECT_EQ(100 + 0, heard(1, 0)) << "two plays overlap: frame 100 of the first, 0 of the second";
    effects.play("jump");
    effects.play("jump"); // three buffers: the fourth play replaces the oldest
    // The fourth play drops the play at 101, leaving the plays at 1, 0 and 0.
    EXPECT_EQ(1 + 0 + 0, heard(1, 0)) << "frames 1, 0 and 0";

    effects.play("gone");
    effects.play("unknown");
    // An effect whose file failed to load and a name not in the table both do nothing, and the
    // jump plays on.
    EXPECT_TRUE(platform::isSoundPlaying(jump));
}

} // namespace
