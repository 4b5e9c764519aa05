// Test fixture: a throw-away game folder as the working directory, with the mixer driven by hand
// (no device, no clock: sounds move only when a test mixes), and sounds whose samples name
// their own frame numbers.
#pragma once

#include "GameFolder.h"
#include "platform/Sound.h"
#include "platform/internal/Hooks.h"
#include "platform/internal/Mixer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kSoundFrames = 20000; // length of every test sound

class AudioGame : public ::testing::Test {
protected:
    void SetUp() override {
        platform::internal::audioOpenManual();
        here = std::make_unique<WorkingDirectory>(game.path());
    }
    void TearDown() override {
        here.reset();
        platform::internal::audioClose(); // every sound goes
        platform::setSoundLoadMode(platform::SoundLoadMode::Decoded);
    }

    // A 44.1 kHz stereo WAV at data/<relative> whose left sample n is n and right sample -n.
    void writeSound(const std::string& relative, int frames = kSoundFrames) const {
        const std::string path = (game.path() / relative).string();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(nullptr, file) << path;
        std::vector<short> samples;
        for (int n = 0; n < frames; ++n) {
            samples.push_back(static_cast<short>(n));
            samples.push_back(static_cast<short>(-n));
        }
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }

    // Mixes `frames` output frames; returns them interleaved.
    static std::vector<std::int16_t> mix(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        platform::internal::Mixer::instance().mix(out.data(), frames);
        return out;
    }

    static bool isStreamed(platform::SoundHandle sound) {
        auto& sounds = platform::internal::Mixer::instance().sounds;
        auto found = sounds.find(sound.id);
        return found != sounds.end() && found->second->streamed;
    }

    GameFolder game;
    std::unique_ptr<WorkingDirectory> here;
};
