// The mixer driven frame by frame: sample-exact loops, streaming against memory, overlapping
// plays, volume, resampling, and the null sink that keeps time without a device.
#include "platform/internal/Decoder.h"
#include "platform/internal/FileStream.h"
#include "platform/internal/Hooks.h"
#include "platform/internal/Mixer.h"
#include "platform/Sound.h"
#include "file_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sndfile.h>
#include <thread>

using namespace platform;
using kestav_test::TempDir;

namespace {

// 20000 frames keeps every sample value n and its negation inside the 16-bit range, so each frame
// of index.wav is unique and can be checked by value.
constexpr int kFrames = 20000;

// A stereo file whose left sample n is n and right sample is -n (16-bit), so every output
// frame names the source frame it came from.
bool writeIndexWav(const std::string& path, int frames, int rate = 44100, int channels = 2) {
    // In write mode libsndfile takes the rate, channel count and format from the caller, so the
    // rest of SF_INFO starts zeroed.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<short> samples;
    // Samples are interleaved left then right, so stereo frame 3 is written as 3, -3; a mono file
    // gets only the left value, with no negated copy.
    for (int n = 0; n < frames; ++n) {
        samples.push_back(static_cast<short>(n));
        if (channels == 2) samples.push_back(static_cast<short>(-n));
    }
    // The count is in frames, not samples; the result is not checked, so true means only that the
    // file opened.
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    return true;
}

// A stereo chirp with bursts of noise, in a compressed format (lossy ones are only comparable
// with their own decoding). The noise makes MP3 lean on its bit reservoir across frames.
bool writeChirp(const std::string& path, int format, int frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> samples;
    // A linear congruential generator seeded at 1 makes the noise the same on every run, so each
    // format's file is the same from test to test.
    unsigned noise = 1;
    for (int n = 0; n < frames; ++n) {
        double t = n / 44100.0;
        noise = noise * 1103515245u + 12345u;
        // Bursts fill the first 10000 frames of every 20000; the masked 16 bits over 65536 minus
        // 0.5 lie in [-0.5, 0.5), so at 0.4 they add at most 0.2 and the left channel peaks near
        // 0.6.
        float burst = n % 20000 < 10000 ? static_cast<float>((noise >> 8) & 0xFFFF) / 65536.0f - 0.5f : 0.0f;
        samples.push_back(static_cast<float>(0.4 * std::sin(2 * 3.14159265 * (200 + 800 * t) * t)) + 0.4f * burst);
        // The right channel is a steady tone and takes the burst with the opposite sign, so the
        // two channels never carry the same signal.
        samples.push_back(static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 330 * t)) - 0.4f * burst);
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return true;
}

// Returns interleaved stereo 16-bit output for the next `frames` frames; each call advances every
// playing sound, so consecutive calls continue one timeline.
std::vector<std::int16_t> mix(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    internal::Mixer::instance().mix(out.data(), frames);
    return out;
}

class Mixing : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests below count exact frame positions, so time has to move only when they call
        // mix().
        internal::audioOpenManual();
        // Each test gets a fresh TempDir holding index.wav with kFrames frames.
        ASSERT_TRUE(writeIndexWav(dir / "index.wav", kFrames));
    }
    void TearDown() override {
        // Closing releases every loaded sound, and the load mode is global, so both are reset for
        // the next test.
        internal::audioClose();
        setSoundLoadMode(SoundLoadMode::Decoded);
    }
    TempDir dir;
};

} // namespace

TEST_F(Mixing, LoopsAreExactToTheSampleInMemoryAndStreamed) {
    // `end` is what the test sets; `loopEnd` is the end the mixer should use, the sound's length
    // whenever `end` is -1, not after `start` or past the length.
    const struct { const char* why; std::int64_t start, end, loopEnd; } kCases[] = {
        {"loop inside the sound", 5000, 12000, 12000},
        {"loop to the end", 7000, kFrames, kFrames},
        {"the whole sound", 0, -1, kFrames},
        {"a one-frame loop at the end", kFrames - 1, kFrames, kFrames},
        {"a loop end before the loop start means the end", 9000, 100, kFrames},
        {"a loop end past the end means the end", 3000, kFrames + 50, kFrames},
    };
    for (SoundLoadMode mode : {SoundLoadMode::Decoded, SoundLoadMode::Streamed}) {
        setSoundLoadMode(mode);
        SoundHandle sound = loadSound(dir / "index.wav");
        ASSERT_TRUE(sound);
        EXPECT_EQ(getSoundLength(sound), kFrames);
        for (const auto& c : kCases) {
            setSoundLoopStart(sound, c.start);
            setSoundLoopEnd(sound, c.end);
            playSound(sound, PlayType::Loop);
            std::vector<std::int16_t> out = mix(3 * kFrames);
            // The frame a wrap returns to; for {9000, 100} the end becomes 20000 and the wrap goes
            // back to 9000.
            std::int64_t loopStart = c.start < c.loopEnd ? c.start : 0;
            int wrong = 0;
            // A play starts at frame 0 whatever the loop start, runs to loopEnd - 1 and then
            // wraps: for the first case 0..11999, then 5000..11999 over and over across the 60000
            // frames.
            for (std::int64_t k = 0, expected = 0; k < 3 * kFrames; ++k) {
                if (out[2 * k] != expected || out[2 * k + 1] != -expected) {
                    // Only the first wrong frame is reported, so one bad case adds one message,
                    // not thousands.
                    if (wrong++ == 0) ADD_FAILURE() << c.why << " (mode " << static_cast<int>(mode) << "): frame " << k << " is "
                                                    << out[2 * k] << ", expected " << expected;
                }
                if (++expected == c.loopEnd) expected = loopStart;
            }
            // A looping play is still playing after three times its length.
            EXPECT_TRUE(isSoundPlaying(sound)) << c.why;
            stopSound(sound);
            EXPECT_FALSE(isSoundPlaying(sound));
        }
        unloadSound(sound);
    }
}

TEST_F(Mixing, PlayOnceEndsAtTheLastFrame) {
    for (SoundLoadMode mode : {SoundLoadMode::Decoded, SoundLoadMode::Streamed}) {
        setSoundLoadMode(mode);
        SoundHandle sound = loadSound(dir / "index.wav");
        setSoundLoopStart(sound, 100);
        setSoundLoopEnd(sound, 200); // loop points do not apply to a single play
        playSound(sound, PlayType::Once);
        // A new play reports position 0 before any frame is mixed.
        EXPECT_EQ(getSoundPosition(sound), 0);
        std::vector<std::int16_t> out = mix(kFrames - 1);
        // After 19999 frames the next one to sound is the last, 19999, and output frame 19998 held
        // the value 19998.
        EXPECT_EQ(getSoundPosition(sound), kFrames - 1);
        EXPECT_EQ(out[2 * (kFrames - 2)], kFrames - 2);
        out = mix(10);
        EXPECT_EQ(out[0], kFrames - 1) << "the last frame sounds";
        EXPECT_EQ(out[2], 0) << "then silence";
        EXPECT_FALSE(isSoundPlaying(sound));
        // A finished play reports -1 as its position.
        EXPECT_EQ(getSoundPosition(sound), -1);
        playSound(sound, PlayType::Once); // again from the start
        // Output frame 1 of the new play is source frame 1, so it started from 0 again.
        EXPECT_EQ(mix(3)[2], 1);
        unloadSound(sound);
    }
}

TEST_F(Mixing, ThreeOverlappingPlaysAndTheFourthRestartsTheOldest) {
    // The 3 allows three plays of this sound at the same time.
    SoundHandle sound = loadSound(dir / "index.wav", 3);
    playSound(sound, PlayType::Once);
    mix(100);
    playSound(sound, PlayType::Once);
    mix(100);
    playSound(sound, PlayType::Once);
    // The first play has sounded 200 frames, the second 100 and the third none, so the left sample
    // sums frames 200, 100 and 0.
    EXPECT_EQ(mix(1)[0], 200 + 100 + 0);
    EXPECT_EQ(getSoundPosition(sound), 1) << "the newest play's position";
    playSound(sound, PlayType::Once); // replaces the play at 201
    // The oldest play had reached 201, so once it restarts at 0 the sum is 0 + 101 + 1.
    EXPECT_EQ(mix(1)[0], 0 + 101 + 1);
    stopSound(sound);
    EXPECT_EQ(mix(1)[0], 0) << "stop ends every play";

    SoundHandle single = loadSound(dir / "index.wav", 1);
    playSound(single, PlayType::Once);
    mix(50);
    playSound(single, PlayType::Once);
    // Without a second buffer the only play goes back to frame 0 and does not sound at frame 50.
    EXPECT_EQ(mix(1)[0], 0) << "one buffer: a new play restarts it";
}

TEST_F(Mixing, VolumeScalesAndSilenceStillAdvances) {
    SoundHandle sound = loadSound(dir / "index.wav");
    // Output frame 10000 has the value 10000: 400 acts like 255, 10000 × 128 / 255 ≈ 5019.6 gives
    // 5020, 10000 / 255 ≈ 39.2 gives 39, and 0 or a negative volume mutes.
    const struct { int volume; std::int16_t expected; } kCases[] = {
        {255, 10000}, {400, 10000}, {128, 5020}, {1, 39}, {0, 0}, {-5, 0},
    };
    for (const auto& c : kCases) {
        setSoundVolume(sound, c.volume);
        playSound(sound, PlayType::Once);
        // out[20000] and out[20001] are the left and right samples of output frame 10000.
        std::vector<std::int16_t> out = mix(10001);
        EXPECT_EQ(out[20000], c.expected) << "volume " << c.volume;
        EXPECT_EQ(out[20001], -c.expected) << "volume " << c.volume;
        // Volume 0 still advances the play by 10001 frames, like any other volume.
        EXPECT_EQ(getSoundPosition(sound), 10001) << "volume " << c.volume;
        stopSound(sound);
    }
}

TEST_F(Mixing, OtherRatesAreResampledAndMonoGoesToBothSides) {
    // 1000 mono frames at 22050 Hz, half the mixing rate here, so each source frame covers two
    // output frames.
    ASSERT_TRUE(writeIndexWav(dir / "half.wav", 1000, 22050, 1));
    SoundHandle sound = loadSound(dir / "half.wav");
    EXPECT_EQ(getSoundLength(sound), 1000) << "in the file's own samples";
    playSound(sound, PlayType::Once);
    std::vector<std::int16_t> out = mix(1999);
    // Output frame k falls on source frame k / 2: frame 100 is 50 and frame 102 is 51.
    EXPECT_EQ(out[2 * 100], 50);
    EXPECT_EQ(out[2 * 102], 51);
    EXPECT_EQ(out[2 * 103], 52) << "half way between 51 and 52, rounded to even";
    // The mono sample goes to the right channel unchanged; this file has no negated copy.
    EXPECT_EQ(out[2 * 103 + 1], 52);
    // 1999 output frames make 999.5 source frames, and the position is 999, the last frame, in the
    // file's own samples.
    EXPECT_EQ(getSoundPosition(sound), 999);
    mix(2);
    EXPECT_FALSE(isSoundPlaying(sound));
}

TEST_F(Mixing, StreamedLoopsMatchTheMemoryDecodingInEveryFormat) {
    // Streamed loops seek; played from memory they do not. Equal output means exact seeking.
    constexpr int kSourceFrames = 30000, kStart = 4321, kEnd = 23456;
    const struct { const char* file; int format; } kFormats[] = {
        {"chirp.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"chirp.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"chirp.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& f : kFormats) {
        ASSERT_TRUE(writeChirp(dir / f.file, f.format, kSourceFrames)) << f.file;
        setSoundLoadMode(SoundLoadMode::Decoded);
        // The load mode is read when a sound loads, so this file gets one sound for each mode.
        SoundHandle memory = loadSound(dir / f.file);
        setSoundLoadMode(SoundLoadMode::Streamed);
        SoundHandle streamed = loadSound(dir / f.file);
        ASSERT_TRUE(memory) << f.file;
        ASSERT_TRUE(streamed) << f.file;
        ASSERT_EQ(getSoundLength(memory), getSoundLength(streamed)) << f.file;
        // Both plays stop at kEnd, so it must lie inside the decoded length.
        ASSERT_GT(getSoundLength(memory), kEnd) << f.file;

        // The reference: the memory sound played through once.
        playSound(memory, PlayType::Once);
        // Output frame k of this single play from 0 is what source frame k sounds like, and the
        // loops below index it by source frame.
        std::vector<std::int16_t> once = mix(kEnd);
        stopSound(memory);

        for (SoundHandle sound : {memory, streamed}) {
            setSoundLoopStart(sound, kStart);
            setSoundLoopEnd(sound, kEnd);
            playSound(sound, PlayType::Loop);
            std::vector<std::int16_t> out = mix(3 * kEnd);
            int wrong = 0;
            // `source` runs 0..kEnd-1 and then kStart..kEnd-1 again, the same path as in the
            // index-file loop test.
            for (std::int64_t k = 0, source = 0; k < 3 * kEnd; ++k) {
                if ((out[2 * k] != once[2 * source] || out[2 * k + 1] != once[2 * source + 1]) && wrong++ == 0)
                    ADD_FAILURE() << f.file << (sound == memory ? " in memory" : " streamed") << ": frame " << k
                                  << " differs from source frame " << source;
                if (++source == kEnd) source = kStart;
            }
            stopSound(sound);
        }
        unloadSound(memory);
        unloadSound(streamed);
    }
}

TEST_F(Mixing, DecodersSeekExactlyForwardAndBack) {
    const struct { const char* file; int format; } kFormats[] = {
        {"seek.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"seek.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"seek.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"seek.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    // Seeks go forward and back, to adjacent frames (23456, 23457), to 0 and near the end; 59000 +
    // 64 still lies inside the 60000 frames.
    constexpr int kSourceFrames = 60000, kRead = 64;
    for (const auto& f : kFormats) {
        ASSERT_TRUE(writeChirp(dir / f.file, f.format, kSourceFrames)) << f.file;
        std::string error;
        std::unique_ptr<internal::Decoder> decoder = internal::openDecoder(dir / f.file, error);
        ASSERT_TRUE(decoder) << f.file << ": " << error;
        // The decoder must report exactly the frames written, in lossy formats too.
        ASSERT_EQ(decoder->frames(), kSourceFrames) << f.file;
        std::vector<float> all(static_cast<std::size_t>(kSourceFrames) * 2);
        // Decoding the whole file once gives the reference that every seek is checked against.
        ASSERT_EQ(decoder->read(all.data(), kSourceFrames), kSourceFrames) << f.file;
        for (std::int64_t at : {1778, 4321, 50, 23456, 23457, 59000, 0, 12345, 15001, 31111, 45678, 5000}) {
            ASSERT_TRUE(decoder->seek(at)) << f.file << " at " << at;
            float frames[kRead * 2];
            ASSERT_EQ(decoder->read(frames, kRead), kRead);
            // Seeking must give the same floats as the straight read, not just close ones; `at *
            // 2` turns the frame into an offset in the interleaved data.
            EXPECT_TRUE(std::equal(frames, frames + kRead * 2, all.begin() + at * 2)) << f.file << " at " << at;
        }
    }
}

TEST_F(Mixing, BadFilesAndHandlesAreHarmless) {
    // The file begins like a RIFF file but is no wave file, so opening it has to fail.
    kestav_test::writeFile(dir / "noise.wav", "RIFF not really a wave file");
    EXPECT_EQ(loadSound(dir / "missing.wav"), noHandle);
    EXPECT_EQ(loadSound(dir / "noise.wav"), noHandle);
    setSoundLoadMode(SoundLoadMode::Streamed);
    EXPECT_EQ(loadSound(dir / "noise.wav"), noHandle);
    // None of these handles belongs to a loaded sound: each call must do nothing, and the getters
    // return -1.
    for (SoundHandle bad : {SoundHandle{noHandle}, SoundHandle{0}, SoundHandle{12345}}) {
        setSoundLoopStart(bad, 1);
        setSoundLoopEnd(bad, 2);
        playSound(bad, PlayType::Loop);
        setSoundVolume(bad, 10);
        stopSound(bad);
        EXPECT_FALSE(isSoundPlaying(bad));
        EXPECT_EQ(getSoundLength(bad), -1);
        EXPECT_EQ(getSoundPosition(bad), -1);
        unloadSound(bad);
    }
    SoundHandle sound = loadSound(dir / "index.wav");
    playSound(sound, PlayType::Loop);
    unloadSound(sound);
    // Output frame 1 is 0, not 1, so unloading also ended the play.
    EXPECT_EQ(mix(4)[2], 0) << "a deleted sound stops";
    EXPECT_EQ(getSoundLength(sound), -1);
}

// The file with the first codebook of its Vorbis setup header changed by `change` (given the
// header's offset), its page checksum made right again, as a damaged file in the wild has it.
std::string withDamagedSetup(std::string ogg, void (*change)(std::string&, std::size_t)) {
    // The setup header packet sits on the Ogg page whose "OggS" capture pattern comes last before
    // it.
    const std::size_t setup = ogg.find("\x05vorbis");
    const std::size_t page = ogg.rfind("OggS", setup);
    if (setup == std::string::npos || page == std::string::npos) return {};
    change(ogg, setup);
    auto* bytes = reinterpret_cast<unsigned char*>(ogg.data() + page);
    // An Ogg page header is 27 fixed bytes plus a segment table whose length is byte 26; the body
    // is as long as the table's entries added up.
    const long headerLength = 27 + bytes[26];
    long bodyLength = 0;
    for (int i = 0; i < bytes[26]; ++i) bodyLength += bytes[27 + i];
    // The page points into `ogg` itself, so ogg_page_checksum_set writes the new CRC into the
    // returned bytes and the reader takes the page as intact.
    ogg_page p{bytes, headerLength, bytes + headerLength, bodyLength};
    ogg_page_checksum_set(&p);
    return ogg;
}

TEST_F(Mixing, DamagedFilesAreOneWarningAndSilence) {
    ASSERT_TRUE(writeChirp(dir / "good.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 30000));
    std::ifstream in(dir / "good.ogg", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* name;
        std::string bytes;
        const char* warning; // null: plays without a word
    } kCases[] = {
        {"good.ogg", good, nullptr},
        // libvorbis took this header and divided by the codebook's zero dimensions (SIGFPE).
        {"zero-dimensions.ogg", withDamagedSetup(good, [](std::string& b, std::size_t at) { b[at + 11] = b[at + 12] = 0; }),
         "damaged Vorbis setup header"},
        // One bit flipped in the demo music's setup header: libvorbis failed the first read,
        // then divided by zero in the next (SIGFPE).
        {"flipped-bit.ogg", withDamagedSetup(good, [](std::string& b, std::size_t at) { b[at + 16] ^= 0x08; }),
         "damaged from its start"},
        {"bad-sync.ogg", withDamagedSetup(good, [](std::string& b, std::size_t at) { b[at + 8] ^= 0x10; }),
         "damaged Ogg Vorbis stream"},
        {"noise.wav", "RIFF not really a wave file", "cannot be played"},
        {"empty.wav", "", "cannot be played"},
    };
    for (SoundLoadMode mode : {SoundLoadMode::Decoded, SoundLoadMode::Streamed}) {
        setSoundLoadMode(mode);
        for (const auto& c : kCases) {
            kestav_test::writeFile(dir / c.name, c.bytes);
            ::testing::internal::CaptureStderr();
            // Only loadSound runs while standard error is captured, so the warning has to come
            // from the load itself.
            const SoundHandle sound = loadSound(dir / c.name);
            const std::string said = ::testing::internal::GetCapturedStderr();
            // A case loads (its handle is true) exactly when it expects no warning.
            EXPECT_EQ(c.warning == nullptr, static_cast<bool>(sound)) << c.name;
            if (c.warning) {
                // The warning has to begin the output, with the prefix and the file's path, and
                // the case's own text may follow anywhere in it.
                EXPECT_EQ(0u, said.find("kestav: warning: " + (dir / c.name) + ": cannot be played")) << said;
                EXPECT_NE(std::string::npos, said.find(c.warning)) << said;
                // One newline in all: one warning line per bad file.
                EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
            } else {
                EXPECT_EQ("", said) << c.name;
            }
            // A failed load gives noHandle, and unloading that does nothing.
            unloadSound(sound);
        }
    }
    // A loop reads on after the end and seeks back: on the damaged stream neither reaches libvorbis.
    std::string error;
    // Opening succeeds on this file; the damage only shows when frames are read.
    const std::unique_ptr<internal::Decoder> decoder = internal::openDecoder(dir / "flipped-bit.ogg", error);
    ASSERT_TRUE(decoder) << error;
    std::vector<float> frames(4096 * 2);
    // A loop reads past the end and seeks back over and over, so read, damaged() and seek keep
    // their answers across three rounds.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, decoder->read(frames.data(), 4096));
        EXPECT_TRUE(decoder->damaged());
        EXPECT_FALSE(decoder->seek(0));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadSound(dir / "missing.ogg"), noHandle);
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("missing.ogg: cannot be played: there is no such file"));
}

TEST_F(Mixing, SoundsComeFromArchivesToo) {
    std::ifstream wav(dir / "index.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // The archive is written with the engine's own key, so the loader can read it.
    const std::string key = internal::archiveKey();
    ASSERT_TRUE(kestav_test::writeArchive(dir / "game/data.dat", {{"se/index.wav", bytes}}, key));
    for (SoundLoadMode mode : {SoundLoadMode::Decoded, SoundLoadMode::Streamed}) {
        setSoundLoadMode(mode);
        // The sound is loaded by a path under game/data/, the archive's name without ".dat", and
        // it comes from the archive's se/index.wav entry.
        SoundHandle sound = loadSound(dir / "game/data/se/index.wav");
        ASSERT_TRUE(sound) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(getSoundLength(sound), kFrames);
        playSound(sound, PlayType::Once);
        // Output frame 1234 has the value 1234 in both modes.
        EXPECT_EQ(mix(1235)[2 * 1234], 1234) << "mode " << static_cast<int>(mode);
        unloadSound(sound);
    }
}

TEST(SoundSink, TheNullSinkKeepsTime) {
    TempDir dir;
    ASSERT_TRUE(writeIndexWav(dir / "short.wav", 4410)); // a tenth of a second
    // `true` opens the null sink, and the play below ends without any call to mix().
    internal::audioOpen(true);
    SoundHandle sound = loadSound(dir / "short.wav");
    playSound(sound, PlayType::Once);
    EXPECT_TRUE(isSoundPlaying(sound));
    // 4410 frames at 44100 Hz last a tenth of a second, and the ten-second deadline keeps a stuck
    // sink from hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isSoundPlaying(sound) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(isSoundPlaying(sound)) << "a play ends without a device";
    internal::audioClose();
    EXPECT_EQ(getSoundLength(sound), -1) << "closing the output releases the sounds";
}

TEST(SoundSink, AProcessMayEndWithTheNullSinkRunning) {
    // The threadsafe style runs the child from a fresh start of the test binary, so the child does
    // not begin with copies of this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child only has to exit with code 0; anything it writes to standard error is accepted.
    EXPECT_EXIT(
        {
            internal::audioOpen(true);
            std::exit(0); // as a script's exit does, without closing the output
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SoundSink, TheDeviceGetsTheMixedFrames) {
    // SDL's disk driver stands in for a sound card: the device's callback output lands in a file.
    TempDir dir;
    ASSERT_TRUE(writeIndexWav(dir / "short.wav", 4410));
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    // SDL reads the driver and output file from the environment when the device opens, so they are
    // set just before this call.
    internal::audioOpen(false);
    ::unsetenv("SDL_AUDIODRIVER");
    SoundHandle sound = loadSound(dir / "short.wav");
    playSound(sound, PlayType::Once);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isSoundPlaying(sound) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    internal::audioClose();

    std::ifstream raw(dir / "out.raw", std::ios::binary);
    std::vector<std::int16_t> out;
    // The file holds the device's 16-bit samples in native byte order, read one at a time.
    for (std::int16_t sample; raw.read(reinterpret_cast<char*>(&sample), sizeof sample);) out.push_back(sample);
    // The play starts at some block boundary: find frame 1 and check the whole ramp from there.
    auto start = std::find(out.begin(), out.end(), std::int16_t{1});
    ASSERT_NE(start, out.end()) << "nothing reached the device";
    // The first 1 is frame 1's left sample (right samples are never positive, and silence is 0),
    // so frame 0 starts two samples earlier.
    std::size_t at = static_cast<std::size_t>(start - out.begin()) - 2; // frame 0 is (0, 0)
    // The whole 4410-frame ramp has to fit in what was recorded before it is checked.
    ASSERT_LE(at + 2 * 4410, out.size());
    for (int n = 0; n < 4410; ++n) {
        ASSERT_EQ(out[at + 2 * n], n);
        ASSERT_EQ(out[at + 2 * n + 1], -n);
    }
}
