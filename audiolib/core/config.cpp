// Library options.
#include "internal.h"

extern "C" int BASS_SetConfig(uint32_t option, uint32_t) {
    using namespace audiolib;
    quiet();
    if (option != BASS_CONFIG_DEV_DEFAULT) return fail(BASS_ERROR_ILLTYPE);
    // The one option asks that the default device follow the system's. It
    // does without being asked: BASS_Init opens SDL's default output by no
    // name, which the sound server (PulseAudio, PipeWire) routes to the
    // system's default sink, and moves to the new default when the user
    // changes it. SDL 2.26 has no call that reopens a device on such a
    // change, and with the server doing the move none is needed; so both
    // values are accepted and nothing is stored.
    return succeed();
}
