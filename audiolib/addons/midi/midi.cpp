// The MIDI add-on: renders Standard MIDI Files with FluidSynth and the
// system's General MIDI soundfont. FFmpeg reads no MIDI files, so the add-on
// brings a decoder of its own. FluidSynth (and the many libraries it pulls
// in) is loaded when the first MIDI file is opened, not when the add-on is
// registered, so that programs that never play MIDI do not pay for it.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <mutex>
#include <vector>

#include "addon.h"
#include "audiolib.h"
#include "smf_timing.h"

namespace {

constexpr const char* soundfont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr double max_seconds = 1e7;
constexpr double lead_seconds = 5;

void drop_log(int, const char*, void*) {}

// The FluidSynth calls the decoder makes.
struct Fluid {
#define KAVRO_FLUID_CALLS(X)                                                                             \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum) X(fluid_settings_setstr)    \
    X(fluid_settings_setint) X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload)             \
    X(fluid_synth_system_reset) X(fluid_synth_write_s16) X(new_fluid_player) X(delete_fluid_player)     \
    X(fluid_player_add_mem) X(fluid_player_play) X(fluid_player_get_status) X(fluid_player_seek)         \
    X(fluid_set_log_function)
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
    midi::Timing timing;
    int rate = 0;
    int64_t rendered = 0;
    int64_t length = 0;  // frames, from the file's tempo map
    bool done = false;

    ~Midi() {
        if (player) fl->delete_fluid_player(player);
        if (synth) fl->delete_fluid_synth(synth);
        if (settings) fl->delete_fluid_settings(settings);
    }
    // Starts the file afresh, from its start or from `tick`; FluidSynth
    // takes a seek before it plays.
    bool start(uint64_t tick = 0) {
        if (player) fl->delete_fluid_player(player);
        fl->fluid_synth_system_reset(synth);
        player = fl->new_fluid_player(synth);
        rendered = 0;
        done = false;
        if (!player || fl->fluid_player_add_mem(player, data, size) != FLUID_OK) return false;
        if (tick > 0 && fl->fluid_player_seek(player, static_cast<int>(std::min<uint64_t>(tick, INT32_MAX))) == FLUID_OK)
            rendered = static_cast<int64_t>(std::llround(timing.seconds_at(tick) * rate));
        return fl->fluid_player_play(player) == FLUID_OK;
    }
};

int probe(const uint8_t* head, size_t size) {
    if (size >= 4 && std::memcmp(head, "MThd", 4) == 0) return 1;
    return 0;
}

void* open(const uint8_t* data, size_t size, int rate, kavro_addon_format* format, int* error) {
    std::optional<midi::Timing> timing = midi::smf_timing(data, size);
    double seconds = timing ? timing->length() : -1;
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
    m->timing = *timing;
    m->rate = rate;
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
    if (m->done || !m->player) return 0;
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

// Renders and drops audio up to `frame`; false when `cancel` said to stop.
bool render_to(Midi* m, int64_t frame, const kavro_addon_cancel* cancel) {
    std::vector<int16_t> scratch(4096 * 2);
    for (int blocks = 0; m->rendered < frame; ++blocks) {
        // 16 blocks are about 65 ms of audio, a fraction of that to render.
        if (cancel && blocks % 16 == 15 && cancel->give_up(cancel->context)) return false;
        long n = read(m, scratch.data(), static_cast<long>(std::min<int64_t>(4096, frame - m->rendered)));
        if (n <= 0) break;  // the music ends before the target
    }
    return true;
}

// Moves to `frame`. Notes that sound there sound as they would have: the
// last lead_seconds before it are rendered. What lies before that is played
// by FluidSynth's own seek, which goes through the events without making
// sound, so that a seek an hour into a file costs no more than one a minute
// into it.
// Returns 0, or the error code when it did not get there.
int go_to(Midi* m, int64_t frame, const kavro_addon_cancel* cancel) {
    int64_t lead = static_cast<int64_t>(lead_seconds * m->rate);
    if (frame >= m->rendered && frame - m->rendered <= 2 * lead)
        return render_to(m, frame, cancel) ? 0 : BASS_ERROR_TIMEOUT;
    uint64_t tick = frame > lead ? m->timing.tick_at(static_cast<double>(frame - lead) / m->rate) : 0;
    if (!m->start(tick)) return BASS_ERROR_FILEFORM;
    return render_to(m, frame, cancel) ? 0 : BASS_ERROR_TIMEOUT;
}

int64_t seek(void* decoder, int64_t frame, const kavro_addon_cancel* cancel) {
    auto* m = static_cast<Midi*>(decoder);
    int64_t was = m->rendered;
    int code = go_to(m, frame, cancel);
    if (!code) return m->rendered;
    // Gave up, or FluidSynth failed: back to where it stood, which costs at
    // most the lead's rendering. When even that fails, the music is over.
    if (go_to(m, was, nullptr)) m->done = true;
    return -code;
}

void close(void* decoder) { delete static_cast<Midi*>(decoder); }

constexpr kavro_addon_decoder decoder = {sizeof(kavro_addon_decoder), probe, open, read, seek, close};
constexpr kavro_addon table = {KAVRO_ADDON_VERSION, sizeof(kavro_addon), "midi", nullptr, 0, &decoder};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kavro_addon* kavro_audiolib_addon(void) {
    return &table;
}
