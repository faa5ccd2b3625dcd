// The download callback: run on the stream's thread without our locks, so
// that it may call the library, and turned off by a free, which waits for a
// call of it that is running.
#include <thread>

#include "internal.h"

bool audiolib::in_own_callback(const Stream& s) {
    return s.in_callback && s.callback_thread == std::this_thread::get_id();
}

void audiolib::run_callback(Stream& s, const void* data, uint32_t length) {
    if (!s.proc) return;
    {
        std::lock_guard lock(s.m);
        if (s.callbacks_off) return;
        s.in_callback = true;
        s.callback_thread = std::this_thread::get_id();
    }
    s.proc(data, length, s.user);
    {
        std::lock_guard lock(s.m);
        s.in_callback = false;
        s.callback_thread = {};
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
