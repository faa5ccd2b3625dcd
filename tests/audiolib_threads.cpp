// Calls on one stream from several threads at once, and from the stream's
// own download callback, on the "no sound" device.
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audiolib_helpers.h"

namespace {

using namespace audiolib_test;
using clock_type = std::chrono::steady_clock;

// The longest a seek may take: its turn and its own move, each bounded at
// the network's patience and a grace second, with room for a slow machine.
constexpr double seek_bound_seconds = 2 * 6.0 + 3.0;

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init(0));
        ASSERT_TRUE(load_addons());
    }
};

struct SeekResult {
    double target = 0;
    bool ok = false;
    int code = 0;
    double took = 0;
};

TEST_F(Threads, SeeksFromSeveralThreadsEachReturnAndLeaveTheStreamPlaying) {
    // Served from /fickle/: each target's range request is served, refused,
    // or stalled for 2 s or for 7 s, by where it starts in the file.
    uint32_t h = open("fickle/tone.mp3");
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 0.2; }));

    const std::vector<std::vector<double>> targets = {
        {6.0, 18.0, 10.0}, {14.0, 2.0, 22.0}, {26.0, 9.0, 13.5}, {21.0, 17.0, 5.5}};
    std::mutex m;
    std::vector<SeekResult> results;
    std::vector<std::thread> seekers;
    for (const auto& list : targets) {
        seekers.emplace_back([&, list] {
            for (double t : list) {
                auto start = clock_type::now();
                bool ok = seek_seconds(h, t);
                SeekResult r{t, ok, BASS_ErrorGetCode(), seconds_since(start)};
                std::lock_guard lock(m);
                results.push_back(r);
            }
        });
    }
    for (auto& t : seekers) t.join();

    ASSERT_EQ(results.size(), 12u);
    int succeeded = 0;
    for (const auto& r : results) {
        EXPECT_LT(r.took, seek_bound_seconds) << "a seek to " << r.target << " s held its caller";
        if (r.ok) {
            EXPECT_EQ(r.code, BASS_OK);
            ++succeeded;
        } else {
            EXPECT_TRUE(r.code == BASS_ERROR_NOTAVAIL || r.code == BASS_ERROR_TIMEOUT)
                << "a seek to " << r.target << " s failed with " << r.code;
        }
    }
    EXPECT_GT(succeeded, 0);

    // Afterwards the stream is one whole again: a seek to a served block
    // lands (once the stream's thread is done with the requests whose
    // callers gave up waiting), the mixer plays it on from there, and its
    // length is still the file's (no interrupted read took the target for
    // the end).
    ASSERT_TRUE(wait_for([&] { return seek_seconds(h, 2.0); }, 30s)) << BASS_ErrorGetCode();
    EXPECT_GE(seconds(h), 2.0);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 2.3; })) << "the mixer plays the stream again";
    ASSERT_TRUE(seek_seconds(h, 26.0)) << BASS_ErrorGetCode();
    EXPECT_GE(seconds(h), 26.0);
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 26.3; }));
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(Threads, AFreeWakesTheSeeksThatWaitForIt) {
    // A seek whose range request stalls for 7 s, a second one waiting for its
    // turn, and a free from a third thread: both seekers return at once
    // with the handle error.
    uint32_t h = open("fickle/tone.mp3");
    ASSERT_NE(h, 0u);
    std::atomic<int> returned{0};
    std::vector<int> codes(2);
    std::vector<std::thread> seekers;
    for (int i = 0; i < 2; ++i)
        seekers.emplace_back([&, i] {
            BASS_ChannelSetPosition(h, static_cast<uint64_t>(bytes(h, 14.0 + i * 0.5)), BASS_POS_BYTE);
            codes[i] = BASS_ErrorGetCode();
            ++returned;
        });
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(returned, 0) << "the first seek stalls and the second waits for it";
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_TRUE(wait_for([&] { return returned == 2; }, 2s));
    for (auto& t : seekers) t.join();
    for (int code : codes) EXPECT_EQ(code, BASS_ERROR_HANDLE);
}

// What a download callback saw when it called the library on its own stream.
struct OwnCalls {
    std::atomic<uint32_t> handle{0};  // set once the creation has returned
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    int seek_ok = -1, seek_code = -1;
    int restart_ok = -1, restart_code = -1;
    int pause_ok = -1, pause_code = -1;
    int play_ok = -1, play_code = -1;
    uint32_t active_after_play = 99;
    int64_t position = -2;
    int free_ok = -1, free_code = -1;
    double slowest_call = 0;
};

template <class F>
void timed(OwnCalls& c, F call) {
    auto start = clock_type::now();
    call();
    c.slowest_call = std::max(c.slowest_call, seconds_since(start));
}

void call_own_stream(const void*, uint32_t, void* user) {
    auto& c = *static_cast<OwnCalls*>(user);
    uint32_t h = c.handle;
    if (!h || !c.armed.exchange(false)) return;
    timed(c, [&] {
        c.seek_ok = BASS_ChannelSetPosition(h, static_cast<uint64_t>(bytes(h, 10.0)), BASS_POS_BYTE);
        c.seek_code = BASS_ErrorGetCode();
    });
    timed(c, [&] {
        c.restart_ok = BASS_ChannelPlay(h, 1);
        c.restart_code = BASS_ErrorGetCode();
    });
    timed(c, [&] {
        c.pause_ok = BASS_ChannelPause(h);
        c.pause_code = BASS_ErrorGetCode();
    });
    timed(c, [&] {
        c.play_ok = BASS_ChannelPlay(h, 0);
        c.play_code = BASS_ErrorGetCode();
        c.active_after_play = BASS_ChannelIsActive(h);
    });
    timed(c, [&] { c.position = static_cast<int64_t>(BASS_ChannelGetPosition(h, BASS_POS_BYTE)); });
    timed(c, [&] {
        c.free_ok = BASS_StreamFree(h);
        c.free_code = BASS_ErrorGetCode();
    });
    c.done = true;
}

TEST_F(Threads, DownloadCallbackCallsOnItsOwnStreamReturnAtOnce) {
    OwnCalls calls;
    uint32_t h = open("tone.mp3", call_own_stream, &calls);
    ASSERT_NE(h, 0u);
    calls.handle = h;
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 0.2; }));
    calls.armed = true;  // the next downloaded block makes the calls
    ASSERT_TRUE(wait_for([&] { return calls.done.load(); }, 20s)) << "the callback's calls did not return";

    // Moving the stream needs the thread that runs the callback: refused.
    EXPECT_EQ(calls.seek_ok, 0);
    EXPECT_EQ(calls.seek_code, BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(calls.restart_ok, 0);
    EXPECT_EQ(calls.restart_code, BASS_ERROR_NOTAVAIL);
    // The rest only touch the stream's state.
    EXPECT_EQ(calls.pause_ok, 1);
    EXPECT_EQ(calls.pause_code, BASS_OK);
    EXPECT_EQ(calls.play_ok, 1);
    EXPECT_EQ(calls.play_code, BASS_OK);
    EXPECT_NE(calls.active_after_play, static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
    EXPECT_GT(calls.position, 0);
    EXPECT_EQ(calls.free_ok, 1);
    EXPECT_EQ(calls.free_code, BASS_OK);
    EXPECT_LT(calls.slowest_call, 1.0) << "a call from the callback waited for its own thread";
    EXPECT_FALSE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A callback that takes its time once armed.
struct SlowCallback {
    std::atomic<bool> armed{false};
    std::atomic<bool> running{false};
    std::atomic<int> calls_after_free{0};
    std::atomic<bool> freed{false};
    std::chrono::milliseconds delay{600};
};

void slow_callback(const void*, uint32_t, void* user) {
    auto& c = *static_cast<SlowCallback*>(user);
    if (c.freed) ++c.calls_after_free;
    if (!c.armed.exchange(false)) return;
    c.running = true;
    std::this_thread::sleep_for(c.delay);
    c.running = false;
}

TEST_F(Threads, FreeWaitsForARunningCallback) {
    SlowCallback cb;
    uint32_t h = open("icy", slow_callback, &cb);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    cb.armed = true;
    ASSERT_TRUE(wait_for([&] { return cb.running.load(); }));
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_FALSE(cb.running) << "the free returned while the callback still ran";
    cb.freed = true;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(cb.calls_after_free, 0);
}

TEST_F(Threads, FreeGivesUpOnACallbackThatDoesNotReturn) {
    SlowCallback cb;
    cb.delay = 7s;  // longer than the free waits
    uint32_t h = open("icy", slow_callback, &cb);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    cb.armed = true;
    ASSERT_TRUE(wait_for([&] { return cb.running.load(); }));
    auto start = clock_type::now();
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(start), 6.5);
    EXPECT_TRUE(cb.running);
    // It is freed all the same.
    EXPECT_FALSE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    ASSERT_TRUE(wait_for([&] { return !cb.running; }));
}

TEST_F(Threads, CallsFromManyThreadsAgreeWithEachOther) {
    // Play, pause, volume and position calls racing with each other and with
    // seeks: every call gives one of its documented results, and the stream
    // ends in the state the last call asked for.
    uint32_t h = open("tone.mp3");
    ASSERT_NE(h, 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            if (!BASS_ChannelPlay(h, 0)) ++bad;
            if (!BASS_ChannelPause(h) && BASS_ErrorGetCode() != BASS_ERROR_ALREADY &&
                BASS_ErrorGetCode() != BASS_ERROR_NOPLAY)
                ++bad;
        }
    });
    threads.emplace_back([&] {
        for (float v = 0; !stop; v = std::fmod(v + 0.1f, 1.0f))
            if (!BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, v)) ++bad;
    });
    threads.emplace_back([&] {
        while (!stop)
            if (static_cast<int64_t>(BASS_ChannelGetPosition(h, BASS_POS_BYTE)) < 0) ++bad;
    });
    threads.emplace_back([&] {
        for (double t = 1; !stop; t = std::fmod(t + 3.7, 25.0))
            if (!seek_seconds(h, t)) ++bad;
    });
    std::this_thread::sleep_for(1500ms);
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(seek_seconds(h, 5.0));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 5.2; }));
    EXPECT_TRUE(BASS_StreamFree(h));
}

}  // namespace
