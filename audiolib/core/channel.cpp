// The calls on a stream handle.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace {

using namespace audiolib;

// The failure result of the calls that return a byte position, where 0 is a valid answer; the
// error code tells why.
constexpr uint64_t bad_position = static_cast<uint64_t>(-1);
constexpr double volume_ramp_seconds = 0.005;

// Two bytes for each channel's 16-bit sample, so 4 for stereo. Signed, so that arithmetic with
// int64_t frame counts stays signed.
int64_t frame_bytes(const Stream& s) { return static_cast<int64_t>(s.channels) * 2; }

}  // namespace

// Taking the stream out of the registry comes first, so no later call can find the handle, and a
// second free of it fails with BASS_ERROR_HANDLE. The handle is gone even when the wait for the
// callback runs out and the call reports a timeout.
extern "C" int BASS_StreamFree(uint32_t handle) {
    using namespace audiolib;
    std::shared_ptr<Stream> s;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.m);
        auto it = reg.streams.find(handle);
        if (it == reg.streams.end()) return fail(BASS_ERROR_HANDLE);
        // Our own reference keeps the stream alive through the erase and the steps after it.
        s = it->second;
        reg.streams.erase(it);
    }
    {
        // This scope must close before end_callbacks, which locks the same non-recursive mutex.
        std::lock_guard lock(s->m);
        // Also read without the lock by net_interrupt, which then ends a network wait of the
        // stream's thread.
        s->abort = true;
        change_state(*s, PlayState::stopped);
        s->work.notify_all();
        s->done.notify_all();  // callers waiting for a seek
    }
    // No download callback runs after the free returns (but the one the
    // free is made from, if any).
    if (!end_callbacks(*s)) return fail(BASS_ERROR_TIMEOUT);
    return succeed();
}

extern "C" int BASS_ChannelPlay(uint32_t handle, int restart) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return 0;
    bool ended, seekable;
    {
        // Copied under the lock, which is then dropped because seek_stream must be called with no
        // lock held.
        std::lock_guard lock(s->m);
        ended = s->ended;
        seekable = s->seekable;
    }
    // A restart, or playing a stream that has ended, starts from the beginning.
    if ((restart || ended) && seekable) {
        if (int e = seek_stream(s, 0)) return fail(e);
    } else if (ended) {
        // A stream that cannot seek and has not ended ignores `restart` and plays on from where it
        // stands.
        return fail(BASS_ERROR_ENDED);
    }
    std::lock_guard lock(s->m);
    // A free may have run while the lock was not held; the stream must not be set playing after
    // that.
    if (s->abort) return fail(BASS_ERROR_HANDLE);
    change_state(*s, PlayState::playing);
    return succeed();
}

extern "C" int BASS_ChannelPause(uint32_t handle) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return 0;
    std::lock_guard lock(s->m);
    if (s->state == PlayState::paused) return fail(BASS_ERROR_ALREADY);
    // A stalled stream still has the state playing, so it can be paused.
    if (s->state != PlayState::playing) return fail(BASS_ERROR_NOPLAY);
    change_state(*s, PlayState::paused);
    return succeed();
}

extern "C" int BASS_ChannelStop(uint32_t handle) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return 0;
    std::lock_guard lock(s->m);
    change_state(*s, PlayState::stopped);
    return succeed();
}

extern "C" uint32_t BASS_ChannelIsActive(uint32_t handle) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return BASS_ACTIVE_STOPPED;
    // Stopped is also the answer for an unknown handle; only the error code tells the two apart.
    set_error(BASS_OK);
    std::lock_guard lock(s->m);
    switch (s->state) {
    case PlayState::playing:
        return s->stalled ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case PlayState::paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

extern "C" int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return 0;
    if (attrib != BASS_ATTRIB_VOL) return fail(BASS_ERROR_ILLTYPE);
    // std::clamp would let a NaN through, and the mixer would carry it into the sum of all
    // streams.
    if (std::isnan(value)) return fail(BASS_ERROR_ILLPARAM);
    // Below 0 is silence; a huge or infinite gain is full scale.
    float v = std::clamp(value, 0.0f, max_gain);
    std::lock_guard lock(s->m);
    s->vol_target = v;
    if (s->state == PlayState::playing) {
        // Ramp to the new level so that the change makes no click.
        s->vol_ramp = std::max<int64_t>(1, static_cast<int64_t>(output().freq * volume_ramp_seconds));
        // At 44100 Hz the ramp is 220 frames, so going from 1.0 to 0.45 steps by -0.0025 a frame.
        // It starts from the current `vol`, so a change during a ramp makes no jump; the mixer
        // sets the exact target on the last step.
        s->vol_step = (v - s->vol) / static_cast<float>(s->vol_ramp);
    } else {
        s->vol = v;
        // Drops a ramp left unfinished, whose old step would otherwise move `vol` off the new
        // level once playing resumes.
        s->vol_ramp = 0;
    }
    return succeed();
}

extern "C" uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return bad_position;
    if (mode != BASS_POS_BYTE) {
        set_error(BASS_ERROR_ILLTYPE);
        return bad_position;
    }
    std::lock_guard lock(s->m);
    set_error(BASS_OK);
    return static_cast<uint64_t>(s->heard_now(output().latency) * frame_bytes(*s));
}

extern "C" int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return 0;
    if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_ILLTYPE);
    int64_t frame;
    {
        std::lock_guard lock(s->m);
        if (!s->seekable) return fail(BASS_ERROR_NOTAVAIL);
        // A target before the start goes to the start.
        frame = std::max<int64_t>(0, static_cast<int64_t>(pos)) / frame_bytes(*s);
        // A position inside a frame was rounded down: byte 10 of a stereo stream is frame 2. The
        // end itself is allowed, and an unknown length (-1) skips the check.
        if (s->total_frames >= 0 && frame > s->total_frames) return fail(BASS_ERROR_POSITION);
    }
    if (int e = seek_stream(s, frame)) return fail(e);
    return succeed();
}

extern "C" double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t pos) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return -1.0;
    set_error(BASS_OK);
    // Drops a partial frame: at 44100 Hz stereo, 176400 and 176403 bytes both give 1.0 second.
    int64_t frames = static_cast<int64_t>(pos) / frame_bytes(*s);
    return static_cast<double>(frames) / s->rate;
}

extern "C" uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double pos) {
    using namespace audiolib;
    auto s = find_stream(handle);
    if (!s) return bad_position;
    // Whole frames; a time that is a whole number of frames up to rounding
    // noise (as Bytes2Seconds gives) maps back to exactly that frame.
    double exact = pos * s->rate;
    // 9e18 lies below the int64_t limit of about 9.22e18, so neither the cast nor the
    // multiplication below can overflow.
    if (!std::isfinite(exact) || std::fabs(exact) * static_cast<double>(frame_bytes(*s)) > 9e18) {
        set_error(BASS_ERROR_ILLPARAM);  // no 64-bit byte position
        return bad_position;
    }
    set_error(BASS_OK);
    double nearest = std::round(exact);
    // 4409.9999999 is within the tolerance and becomes 4410, while 4409.7 is cut to 4409.
    int64_t frames = static_cast<int64_t>(std::fabs(exact - nearest) < 1e-6 ? nearest : std::trunc(exact));
    return static_cast<uint64_t>(frames * frame_bytes(*s));
}
