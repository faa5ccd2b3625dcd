// The MIDI add-on: renders Standard MIDI Files with FluidSynth and the
// system's General MIDI soundfont. FFmpeg reads no MIDI files, so the add-on
// brings a decoder of its own. FluidSynth (and the many libraries it pulls
// in) is loaded when the first MIDI file is opened, not when the add-on is
// registered, so that programs that never play MIDI do not pay for it.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "addon.h"
#include "audiolib.h"
#include "smf_length.h"

namespace {

constexpr const char* soundfont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr double max_seconds = 1e7;

void drop_log(int, const char*, void*) {}

// The FluidSynth calls the decoder makes.
struct Fluid {
#define KAVRO_FLUID_CALLS(X)                                                                             \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum) X(fluid_settings_setstr)    \
    X(fluid_settings_setint) X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload)             \
    X(fluid_synth_system_reset) X(fluid_synth_write_s16) X(new_fluid_player) X(delete_fluid_player)     \
    X(fluid_player_add_mem) X(fluid_player_play) X(fluid_player_get_status) X(fluid_set_log_function)
#define KAVRO_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
    KAVRO_FLUID_CALLS(KAVRO_FLUID_MEMBER)
};

// FluidSynth's calls, or null when the library cannot be loaded.
const Fluid* fluid() {
    static Fluid f;
    static bool ok = [] {
        void* lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
#define KAVRO_FLUID_RESOLVE(name)                                             \
    f.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
    if (!f.name) return false;
        KAVRO_FLUID_CALLS(KAVRO_FLUID_RESOLVE)
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) f.fluid_set_log_function(level, drop_log, nullptr);
        return true;
    }();
    return ok ? &f : nullptr;
}

struct Midi {
    const Fluid* fl = nullptr;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t rendered = 0;
    int64_t length = 0;  // frames, from the file's tempo map
    bool done = false;

    ~Midi() {
        if (player) fl->delete_fluid_player(player);
        if (synth) fl->delete_fluid_synth(synth);
        if (settings) fl->delete_fluid_settings(settings);
    }
    bool start() {
        if (player) fl->delete_fluid_player(player);
        fl->fluid_synth_system_reset(synth);
        player = fl->new_fluid_player(synth);
        rendered = 0;
        done = false;
        return player && fl->fluid_player_add_mem(player, data, size) == FLUID_OK &&
               fl->fluid_player_play(player) == FLUID_OK;
    }
};

int probe(const uint8_t* head, size_t size) {
    if (size >= 4 && std::memcmp(head, "MThd", 4) == 0) return 1;
    return 0;
}

void* open(const uint8_t* data, size_t size, int rate, kavro_addon_format* format, int* error) {
    double seconds = midi::smf_length(data, size);
    if (!(seconds >= 0 && seconds < max_seconds)) {  // no MIDI file, or a broken tempo map
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    const Fluid* fl = fluid();
    if (!fl) {
        *error = BASS_ERROR_CODEC;  // FluidSynth cannot be loaded
        return nullptr;
    }
    auto* m = new Midi;
    m->fl = fl;
    m->data = data;
    m->size = size;
    m->length = static_cast<int64_t>(std::ceil(seconds * rate));
    m->settings = fl->new_fluid_settings();
    if (m->settings) {
        fl->fluid_settings_setnum(m->settings, "synth.sample-rate", rate);
        fl->fluid_settings_setstr(m->settings, "player.timing-source", "sample");
        fl->fluid_settings_setint(m->settings, "synth.lock-memory", 0);
        m->synth = fl->new_fluid_synth(m->settings);
    }
    if (!m->synth) {
        delete m;
        *error = BASS_ERROR_MEM;
        return nullptr;
    }
    if (fl->fluid_synth_sfload(m->synth, soundfont, 1) == FLUID_FAILED) {
        delete m;
        *error = BASS_ERROR_CODEC;  // no General MIDI sound bank
        return nullptr;
    }
    if (!m->start()) {
        delete m;
        *error = BASS_ERROR_FILEFORM;  // FluidSynth's player refuses the file
        return nullptr;
    }
    format->rate = rate;
    format->channels = 2;
    format->frames = m->length;
    return m;
}

long read(void* decoder, int16_t* out, long frames) {
    auto* m = static_cast<Midi*>(decoder);
    if (m->done) return 0;
    // Plays to the end of the tempo map, and on while the player still has
    // events (a file whose map is off).
    bool finished = m->fl->fluid_player_get_status(m->player) == FLUID_PLAYER_DONE;
    if (finished && m->rendered >= m->length) {
        m->done = true;
        return 0;
    }
    if (finished) frames = static_cast<long>(std::min<int64_t>(frames, m->length - m->rendered));
    m->fl->fluid_synth_write_s16(m->synth, static_cast<int>(frames), out, 0, 2, out, 1, 2);
    m->rendered += frames;
    return frames;
}

int64_t seek(void* decoder, int64_t frame) {
    auto* m = static_cast<Midi*>(decoder);
    // Renders from the start up to the target, so that notes sounding there
    // sound as they would have.
    if (!m->start()) return -BASS_ERROR_FILEFORM;
    std::vector<int16_t> scratch(4096 * 2);
    while (m->rendered < frame) {
        long n = read(m, scratch.data(), static_cast<long>(std::min<int64_t>(4096, frame - m->rendered)));
        if (n <= 0) break;  // the music ends before the target
    }
    return m->rendered;
}

void close(void* decoder) { delete static_cast<Midi*>(decoder); }

constexpr kavro_addon_decoder decoder = {sizeof(kavro_addon_decoder), probe, open, read, seek, close};
constexpr kavro_addon table = {KAVRO_ADDON_VERSION, sizeof(kavro_addon), "midi", nullptr, 0, &decoder};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kavro_addon* kavro_audiolib_addon(void) {
    return &table;
}
