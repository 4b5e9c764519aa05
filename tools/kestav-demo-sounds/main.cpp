// kestav-demo-sounds: writes the demo game's sounds, computed from a few notes of additive
// synthesis, so the demo ships no recorded or borrowed audio:
//   DATA_DIR/bgm/theme.ogg  a 2-second intro and a 4-second phrase that loops back to sample
//                           88200 (the start of the phrase) without a click
//   DATA_DIR/bgm/title.ogg  the title tune: an 8-beat phrase that loops whole
//   DATA_DIR/se/chime.wav   a short two-note chime (the menu)
//   DATA_DIR/se/jump.wav, slash.wav, fire.wav, hit.wav, hurt.wav
//                           sweeps and filtered noise for the game's actions
// The output is the same on every run. The sounds are free to use for any purpose (CC0 1.0).
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBeat = kRate / 2; // 120 beats per minute
constexpr double kPi = 3.14159265358979323846;

struct Note {
    int key;        // MIDI key number; 0 is a rest
    double beats;   // length
};

double frequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Adds one note to the stereo buffer from `start`: three harmonics under a short attack, a
// decay and a release that reaches silence exactly at the note's end, so notes (and the loop)
// join without clicks.
void addNote(std::vector<float>& stereo, int start, int frames, int key, double level, double pan) {
    if (key == 0) return;
    const double f = frequency(key);
    const int attack = kRate / 200, release = kRate / 50;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        double envelope = std::exp(-3.0 * t);
        if (n < attack) envelope *= static_cast<double>(n) / attack;
        if (n > frames - release) envelope *= static_cast<double>(frames - n) / release;
        const double wave = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t) + 0.12 * std::sin(6 * kPi * f * t);
        const double v = level * envelope * wave;
        stereo[2 * static_cast<std::size_t>(start + n)] += static_cast<float>(v * (1.0 - pan));
        stereo[2 * static_cast<std::size_t>(start + n) + 1] += static_cast<float>(v * (1.0 + pan));
    }
}

// Lays a voice's notes end to end from `start`; returns the frame after the last.
int addVoice(std::vector<float>& stereo, int start, const std::vector<Note>& notes, double level, double pan) {
    for (const Note& note : notes) {
        const int frames = static_cast<int>(note.beats * kBeat);
        addNote(stereo, start, frames, note.key, level, pan);
        start += frames;
    }
    return start;
}

bool write(const std::filesystem::path& path, int format, const std::vector<float>& stereo, int channels) {
    std::filesystem::create_directories(path.parent_path());
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "kestav-demo-sounds: cannot write %s: %s\n", path.string().c_str(), sf_strerror(nullptr));
        return false;
    }
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
        double quality = 0.3;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / static_cast<std::size_t>(channels));
    const bool complete = sf_writef_float(file, stereo.data(), frames) == frames;
    sf_close(file);
    return complete;
}

std::vector<float> theme() {
    constexpr int kIntroBeats = 4, kPhraseBeats = 8;
    std::vector<float> stereo(2 * static_cast<std::size_t>((kIntroBeats + kPhraseBeats) * kBeat), 0.0f);
    // Intro: a rising arpeggio.
    addVoice(stereo, 0, {{60, 1}, {64, 1}, {67, 1}, {72, 1}}, 0.25, 0.0);
    // The looping phrase: melody in eighths over a bass in half notes (C, A minor, F, G).
    const int phrase = kIntroBeats * kBeat; // sample 88200, the loop-back point
    addVoice(stereo, phrase,
             {{76, 0.5}, {79, 0.5}, {81, 0.5}, {79, 0.5}, {76, 0.5}, {74, 0.5}, {72, 0.5}, {74, 0.5},
              {76, 0.5}, {79, 0.5}, {84, 0.5}, {83, 0.5}, {81, 0.5}, {79, 0.5}, {74, 1}},
             0.2, -0.3);
    addVoice(stereo, phrase, {{48, 2}, {45, 2}, {41, 2}, {43, 2}}, 0.3, 0.3);
    return stereo;
}

std::vector<float> chime() {
    std::vector<float> stereo(2 * static_cast<std::size_t>(kBeat / 2), 0.0f);
    addVoice(stereo, 0, {{81, 0.125}, {88, 0.375}}, 0.4, 0.0);
    std::vector<float> mono;
    for (std::size_t i = 0; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
    return mono;
}

std::vector<float> titleTune() {
    std::vector<float> stereo(2 * static_cast<std::size_t>(8 * kBeat), 0.0f);
    addVoice(stereo, 0, {{72, 1}, {67, 0.5}, {69, 0.5}, {71, 1}, {74, 1}, {72, 0.5}, {71, 0.5}, {69, 0.5}, {67, 0.5}, {72, 2}}, 0.2, -0.2);
    addVoice(stereo, 0, {{48, 2}, {43, 2}, {45, 2}, {43, 2}}, 0.3, 0.3);
    return stereo;
}

// A mono effect: a tone sliding from `from` to `to` Hz, mixed with noise (`noise` 0 to 1), under a
// fast attack and an exponential decay. The noise is a fixed linear congruential sequence.
std::vector<float> effect(double seconds, double from, double to, double noise, double decay) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> mono(static_cast<std::size_t>(frames));
    std::uint32_t seed = 12345;
    double phase = 0, held = 0;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / frames;
        phase += 2 * kPi * (from + (to - from) * t) / kRate;
        seed = seed * 1664525u + 1013904223u;
        if (n % 4 == 0) held = static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1; // a darker noise
        double envelope = std::exp(-decay * t);
        if (n < 200) envelope *= n / 200.0;
        if (n > frames - 400) envelope *= (frames - n) / 400.0;
        const double square = std::sin(phase) > 0 ? 1.0 : -1.0;
        mono[static_cast<std::size_t>(n)] = static_cast<float>(0.35 * envelope * ((1 - noise) * square * 0.6 + noise * held));
    }
    return mono;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestav-demo-sounds DATA_DIR\n"
                             "  writes DATA_DIR/bgm/theme.ogg, title.ogg and the effects of DATA_DIR/se/\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    const bool ok = write(data / "bgm/theme.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, theme(), 2) &&
                    write(data / "bgm/title.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, titleTune(), 2) &&
                    write(data / "se/chime.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, chime(), 1) &&
                    write(data / "se/jump.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, effect(0.18, 300, 900, 0.0, 3), 1) &&
                    write(data / "se/slash.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, effect(0.15, 1200, 400, 0.8, 5), 1) &&
                    write(data / "se/fire.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, effect(0.4, 200, 90, 0.6, 2), 1) &&
                    write(data / "se/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, effect(0.12, 180, 60, 0.5, 6), 1) &&
                    write(data / "se/hurt.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, effect(0.3, 600, 150, 0.2, 3), 1);
    return ok ? 0 : 1;
}
