// Seeking from a caller's side: one seek at a time per stream, each wait
// bounded.
#include "internal.h"

int audiolib::seek_stream(const std::shared_ptr<Stream>& s, int64_t frame) {
    using clock = std::chrono::steady_clock;
    constexpr auto bound = std::chrono::nanoseconds(network_timeout_ns + grace_ns);
    std::unique_lock lock(s->m);
    if (in_own_callback(*s)) return BASS_ERROR_NOTAVAIL;
    // Our turn comes when no other caller holds the slot and the stream's
    // thread has finished every earlier request (one that a caller gave up
    // waiting for too).
    if (!s->done.wait_until(lock, clock::now() + bound, [&] { return s->abort || s->seek.free_to_post(); }))
        return BASS_ERROR_TIMEOUT;
    if (s->abort) return BASS_ERROR_HANDLE;
    uint64_t generation = s->seek.post(frame);
    s->seek_wanted = true;
    s->work.notify_all();
    s->done.wait_until(lock, clock::now() + bound, [&] {
        return s->abort || s->seek.completed == generation;
    });
    s->seek.claimed = false;
    s->done.notify_all();  // the next caller's turn
    if (s->seek.completed == generation) return s->seek.result;
    if (s->abort) return BASS_ERROR_HANDLE;
    // The stream's thread carries the request out later; until then the
    // next seek waits for it, so completion still never goes back.
    return BASS_ERROR_TIMEOUT;
}
