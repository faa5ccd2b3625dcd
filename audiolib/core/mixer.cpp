// Mixing: every playing stream's decoded audio, at its volume, into the
// output's stereo 16-bit frames.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace {

using namespace audiolib;

// Adds up to `frames` frames of `s` to `acc`; returns the frames taken.
int64_t pull(Stream& s, float* acc, int64_t frames) {
    int64_t done = 0;
    while (done < frames && !s.chunks.empty()) {
        Chunk& c = s.chunks.front();
        int64_t take = std::min(frames - done, c.frames - c.read);
        const int16_t* in = c.samples.data() + c.read * 2;
        float* out = acc + done * 2;
        for (int64_t i = 0; i < take; ++i) {
            if (s.vol_ramp > 0) {
                s.vol += s.vol_step;
                if (--s.vol_ramp == 0) s.vol = s.vol_target;
            }
            out[2 * i] += in[2 * i] * s.vol;
            out[2 * i + 1] += in[2 * i + 1] * s.vol;
        }
        c.read += take;
        done += take;
        s.buffered -= take;
        if (c.read == c.frames) s.chunks.pop_front();
    }
    return done;
}

int64_t position(const Stream& s) {
    return s.chunks.empty() ? s.decoded_pos : s.chunks.front().src_at(s.chunks.front().read);
}

}  // namespace

void audiolib::mix(int16_t* out, int frames) {
    // The output's one thread mixes; its buffer is kept from pass to pass,
    // and lives on to the process's very end, which the thread may see.
    static auto* const buffer = new std::vector<float>;
    std::vector<float>& acc = *buffer;
    acc.assign(static_cast<size_t>(frames) * 2, 0.0f);
    auto& reg = registry();
    {
        std::lock_guard lock(reg.m);
        int64_t now = now_ns();
        for (auto& [handle, sp] : reg.streams) {
            Stream& s = *sp;
            std::lock_guard slock(s.m);
            if (s.state != PlayState::playing) continue;
            // A seek is under way: until the source has moved, what is
            // buffered plays on (the move may fail and leave it where it
            // was), but the stream does not end on it; once it has moved,
            // the stream waits for the audio at the target.
            bool seeking = s.seek.outstanding();
            if (seeking && s.seek.filling) continue;
            if (s.stalled) {
                // A stalled stream waits for a reserve before it plays again.
                if (s.buffered < resume_frames() && !s.source_ended) {
                    s.cb_start = s.cb_end = position(s);
                    s.cb_time = now;
                    continue;
                }
                s.stalled = false;
            }
            int64_t start = position(s);
            int64_t done = pull(s, acc.data(), frames);
            s.cb_start = start;
            s.cb_end = position(s);
            s.cb_time = now;
            if (done < frames) {
                if (s.source_ended && !seeking)
                    reach_end(s);
                else
                    s.stalled = true;
            }
            // Room for more: the stream's thread decodes on.
            if (!s.source_ended && s.buffered < ahead_frames()) s.work.notify_one();
        }
    }
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lrint(acc[i]), -32768L, 32767L));
}
