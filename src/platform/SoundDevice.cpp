// platform/SoundDevice.cpp: where the mixer's output goes. The SDL audio device when one opens;
// otherwise (headless, or no sound hardware as on CI) a null sink: a thread that mixes into a
// scratch buffer as fast as a device would consume it, so plays still start, move and end in time.
#include "platform/internal/Hooks.h"
#include "platform/internal/Mixer.h"

#include <SDL.h>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace platform::internal {
namespace {

constexpr int kBlockFrames = 1024; // about 23 ms: small enough for sound effects to start promptly

enum class Sink { Closed, Device, Null, Manual };

struct Output {
    Sink sink = Sink::Closed;
    SDL_AudioDeviceID device = 0;
    std::thread nullThread;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    void stopNullSink() {
        {
            std::lock_guard lock(stopMutex);
            stopping = true;
        }
        stopSignal.notify_all();
        if (nullThread.joinable()) nullThread.join();
    }
    // A process may end without audioClose() (a script's exit, or returning from main): neither
    // the null sink's thread nor the device's callback may outlive this object and the mixer.
    ~Output() {
        if (sink == Sink::Null) stopNullSink();
        if (sink == Sink::Device) SDL_CloseAudioDevice(device); // harmless if SDL has quit already
    }
};

Output& output() {
    Mixer::instance(); // constructed first, so it is destroyed after the output that feeds on it
    static Output instance;
    return instance;
}

void deviceCallback(void*, Uint8* stream, int bytes) {
    Mixer::instance().mix(reinterpret_cast<std::int16_t*>(stream), bytes / static_cast<int>(2 * sizeof(std::int16_t)));
}

void runNullSink() {
    using Clock = std::chrono::steady_clock;
    Output& out = output();
    std::vector<std::int16_t> scratch(kBlockFrames * 2);
    const Clock::time_point begin = Clock::now();
    std::int64_t mixed = 0;
    std::unique_lock lock(out.stopMutex);
    while (!out.stopSignal.wait_for(lock, std::chrono::milliseconds(10), [&] { return out.stopping; })) {
        lock.unlock();
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        std::int64_t due = elapsed * kMixRate / 1000000 - mixed;
        while (due > 0) {
            int frames = static_cast<int>(std::min<std::int64_t>(due, kBlockFrames));
            Mixer::instance().mix(scratch.data(), frames);
            mixed += frames;
            due -= frames;
        }
        lock.lock();
    }
}

bool openDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBlockFrames;
    want.callback = deviceCallback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, so mix() stays in one format.
    output().device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output().device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(output().device, 0);
    return true;
}

} // namespace

void audioOpen(bool headless) {
    Output& out = output();
    if (out.sink != Sink::Closed) return;
    if (!headless && openDevice()) {
        out.sink = Sink::Device;
        return;
    }
    out.stopping = false;
    out.nullThread = std::thread(runNullSink);
    out.sink = Sink::Null;
}

void audioOpenManual() {
    if (output().sink == Sink::Closed) output().sink = Sink::Manual;
}

void audioClose() {
    Output& out = output();
    if (out.sink == Sink::Device) {
        SDL_CloseAudioDevice(out.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        out.device = 0;
    } else if (out.sink == Sink::Null) {
        out.stopNullSink();
    }
    out.sink = Sink::Closed;
    // Every sound goes with the output; handles held by the engine become invalid (and ignored).
    std::map<std::int32_t, std::unique_ptr<Sound>> sounds;
    {
        std::lock_guard lock(Mixer::instance().mutex);
        sounds.swap(Mixer::instance().sounds);
    }
}

} // namespace platform::internal
