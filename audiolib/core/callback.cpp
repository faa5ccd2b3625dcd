// The download callback: run on the stream's thread without our locks, so
// that it may call the library, and turned off by a free, which waits for a
// call of it that is running.
#include "internal.h"

namespace {

// The stream whose callback the calling thread is running, if any.
thread_local const audiolib::Stream* running_callback = nullptr;

}  // namespace

bool audiolib::in_own_callback(const Stream& s) { return running_callback == &s; }

void audiolib::run_callback(Stream& s, const void* data, uint32_t length) {
    if (!s.proc) return;
    {
        std::lock_guard lock(s.m);
        if (s.callbacks_off) return;
        s.in_callback = true;
    }
    running_callback = &s;
    s.proc(data, length, s.user);
    running_callback = nullptr;
    {
        std::lock_guard lock(s.m);
        s.in_callback = false;
    }
    s.done.notify_all();
}

bool audiolib::end_callbacks(Stream& s) {
    std::unique_lock lock(s.m);
    s.callbacks_off = true;
    // A free made from inside the callback: that call returns to the
    // callback, which then returns by itself.
    if (in_own_callback(s)) return true;
    return s.done.wait_for(lock, std::chrono::nanoseconds(callback_wait_ns), [&] { return !s.in_callback; });
}
