// A stream's play state and the position that is heard.
#include <algorithm>

#include "internal.h"

namespace {

using namespace audiolib;

// A stream that stops or starts playing stands where it was heard last.
void hold_position(Stream& s) {
    s.floor = s.cb_start = s.cb_end = s.heard_now(output().latency);
    s.cb_time = now_ns();
}

}  // namespace

void audiolib::change_state(Stream& s, PlayState to) {
    if (s.state == to) return;
    if (s.state == PlayState::playing || to == PlayState::playing) hold_position(s);
    // A stream that starts with nothing buffered waits for data first.
    if (to == PlayState::playing) s.stalled = s.chunks.empty() && !s.source_ended;
    s.state = to;
}

void audiolib::stand_at(Stream& s, int64_t frame) {
    s.chunks.clear();
    s.buffered = 0;
    s.decoded_pos = s.cb_start = s.cb_end = s.floor = frame;
    s.cb_time = now_ns();
    s.ended = s.stalled = s.source_ended = false;
}

void audiolib::reach_end(Stream& s) {
    s.state = PlayState::stopped;
    s.stalled = false;
    s.ended = true;
    s.floor = s.cb_end;  // an ended stream stands at its end
}

int64_t audiolib::Stream::heard_now(int64_t latency) const {
    if (rate <= 0) return 0;
    int freq = output().freq;
    // The result never passes cb_end, which the mixer's passes keep within a
    // fraction of a second of cb_start: a longer time since the last pass
    // (a paused stream, one that never played) changes nothing, and capping
    // it keeps the arithmetic in range however long ago that was.
    int64_t since = std::clamp<int64_t>(now_ns() - cb_time, 0, 10'000'000'000);
    int64_t elapsed = since * rate / 1'000'000'000;
    int64_t heard = cb_start - latency * rate / freq + elapsed;
    return std::max(floor, std::min(heard, cb_end));
}
