// The output device: BASS_Init, SDL's audio device or the "no sound" device
// whose clock advances streams in real time, and the shut-down at exit.
#include <cstdlib>

#include <SDL.h>

#include "internal.h"

namespace {

using namespace audiolib;

// The device's buffer: 1024 frames (23 ms at 44100 Hz) keeps a pause, a seek
// or a volume change prompt while waking the output thread half as often as
// 512 frames would (which cost about half again as much CPU time in playback).
constexpr int device_buffer_frames = 1024;
std::atomic<bool> exiting{false};

void sdl_callback(void*, Uint8* stream, int len) {
    if (exiting) {
        SDL_memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    mix(reinterpret_cast<int16_t*>(stream), len / 4);
}

// The "no sound" device: mixes in real time and throws the result away.
void silent_clock(int freq) {
    std::vector<int16_t> scratch(4096 * 2);
    int64_t start = now_ns();
    int64_t done = 0;
    while (!exiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int64_t due = (now_ns() - start) * freq / 1'000'000'000 - done;
        while (due > 0 && !exiting) {
            int n = static_cast<int>(std::min<int64_t>(due, 4096));
            mix(scratch.data(), n);
            done += n;
            due -= n;
        }
    }
}

void at_exit() { shut_down(); }

}  // namespace

audiolib::Output& audiolib::output() {
    static auto* o = new Output;  // lives until the process ends
    return *o;
}

void audiolib::shut_down() {
    // Ending the process while streams play: the output goes quiet and the
    // streams' threads leave their network waits. Nothing here can wait for
    // long, so the process always ends.
    exiting = true;
    auto& reg = registry();
    {
        std::lock_guard lock(reg.m);
        for (auto& [handle, s] : reg.streams) {
            std::lock_guard slock(s->m);
            s->abort = true;
            s->work.notify_all();
            s->done.notify_all();
        }
    }
    if (uint32_t dev = output().sdl_device.exchange(0)) SDL_CloseAudioDevice(dev);
    std::unique_lock lock(reg.m);
    reg.threads_done.wait_for(lock, std::chrono::milliseconds(500), [&] { return reg.running == 0; });
}

extern "C" int BASS_Init(int device, uint32_t freq, uint32_t, void*, const void*) {
    using namespace audiolib;
    quiet();
    static std::mutex init_m;
    std::lock_guard init_lock(init_m);
    if (output().initialised) return fail(BASS_ERROR_ALREADY);
    if (device < -1) return fail(BASS_ERROR_DEVICE);
    if (freq < 1000 || freq > 384000) return fail(BASS_ERROR_FREQ);
    uint32_t sdl_device = 0;
    int64_t latency = 0;
    if (device != 0) {
        // SDL's audio brings its event subsystem, which would otherwise take
        // over SIGINT and SIGTERM from the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(BASS_ERROR_DRIVER);
        const char* name = nullptr;  // the system's default output
        if (device >= 2) {
            if (device - 2 >= SDL_GetNumAudioDevices(0)) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return fail(BASS_ERROR_DEVICE);
            }
            name = SDL_GetAudioDeviceName(device - 2, 0);
        }
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(freq);
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = device_buffer_frames;
        want.callback = sdl_callback;
        sdl_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (!sdl_device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return fail(BASS_ERROR_DRIVER);
        }
        latency = have.samples;
    }
    Output& o = output();
    o.freq = static_cast<int>(freq);
    o.latency = latency;
    o.sdl_device = sdl_device;
    o.initialised = true;  // publishes the fields above
    std::atexit(at_exit);
    if (sdl_device) {
        SDL_PauseAudioDevice(sdl_device, 0);
    } else {
        try {
            std::thread(silent_clock, static_cast<int>(freq)).detach();
        } catch (...) {
            o.initialised = false;
            return fail(BASS_ERROR_MEM);
        }
    }
    return succeed();
}
