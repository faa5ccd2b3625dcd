// Shared state of the core library: the output, the open streams, the
// registered add-ons and the calling thread's error code.
//
// Threads
//   caller  any thread that makes a library call
//   stream  each stream's own thread: opens the address, decodes ahead, and
//           runs the stream's download callback
//   mixer   SDL's audio thread, or the "no sound" device's clock thread
//
// Locks, in the order they are taken (a thread that holds one may take only
// those below it, and holds at most one Stream::m):
//   1. Registry::m  the table of open streams
//   2. Stream::m    one stream's state (the fields marked "m" below)
//   3. Plugins::m   the add-on list (plugins.cpp), taken alone
// No lock of ours is held while the download callback runs, nor while
// FFmpeg, an add-on or SDL works on a stream's data.
//
// Waits: every wait for another thread has a bound. A caller waits on
// Stream::done for the opening, a seek or a running download callback; the
// stream's thread waits on Stream::work for something to do; shut_down waits
// on Registry::threads_done. Network waits of the stream's thread give up
// through net_interrupt (abort, a wanted seek, or the deadline).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addon.h"
#include "audiolib.h"

struct AVIOContext;
struct AVDictionary;

namespace audiolib {

// ---- errors (errors.cpp)

void set_error(int code);
// Sets `code` and returns 0, for the calls that return a truth value or handle.
inline int fail(int code) {
    set_error(code);
    return 0;
}
inline int succeed() {
    set_error(BASS_OK);
    return 1;
}

// ---- clock

inline int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the network may keep an opening or a seek waiting, and how much
// longer a caller waits for the stream's thread to notice that it ran out.
constexpr int64_t network_timeout_ns = 5'000'000'000;
constexpr int64_t grace_ns = 1'000'000'000;
// How long a server may take to answer a range request.
constexpr int64_t range_patience_ns = 3'000'000'000;
// How long a free, or an opening that gave up, waits for a download
// callback that is running to return.
constexpr int64_t callback_wait_ns = 5'000'000'000;

// ---- bounds on what a stream may hold (the figures audiolib.h states)

// Bytes that may arrive from the network without making a whole packet.
constexpr int64_t max_packet_bytes = 8 << 20;
// A file that an add-on decodes from memory.
constexpr size_t max_whole_file = 64u << 20;
// Rates and channel counts a stream may have: outside them it is no audio
// the library plays.
constexpr int min_stream_rate = 1000;
constexpr int max_stream_rate = 768000;
constexpr int max_stream_channels = 64;
inline bool audio_format_playable(int rate, int channels) {
    return rate >= min_stream_rate && rate <= max_stream_rate && channels >= 1 && channels <= max_stream_channels;
}
// The largest gain applied: enough to take any sample that is not silent
// to full scale, and finite, so that silence stays silence.
constexpr float max_gain = 65536.0f;

// ---- decoded audio sources (source_ffmpeg.cpp, source_addon.cpp)

// Produces interleaved signed 16-bit samples in the stream's own format.
// Used by the stream's thread only.
struct Source {
    // What read returns when a network wait gave up (the stream is freed, a
    // seek is wanted, or the deadline passed); reading may go on later.
    static constexpr long interrupted = -1;
    // What read returns when the source lost its place (a seek that failed
    // on the way, and the way back failed too) and could not get back yet;
    // reading again later tries again.
    static constexpr long retry_later = -2;

    int rate = 0;
    int channels = 0;
    uint64_t channel_mask = 0;  // speaker positions, 0: the usual ones for `channels`
    bool seekable = false;
    int64_t total_frames = -1;  // -1: unknown
    int64_t bytes_per_second = 0;  // of the file as it is downloaded, 0: unknown
    bool broken = false;           // the end came from a failed read, not from the file's end
    virtual ~Source() = default;
    // Up to `frames` frames into `out`; 0 at the end of the stream,
    // `interrupted` or `retry_later`.
    virtual long read(int16_t* out, long frames) = 0;
    // Moves to `frame` exactly; returns the frame reached (the end when
    // `frame` lies past it) or a negative error code.
    virtual int64_t seek(int64_t frame) = 0;
};

// ---- streams (stream.cpp, seek.cpp, state.cpp, channel.cpp, mixer.cpp)

// A piece of decoded audio in the output's format, with the stretch of the
// stream's own frames it came from.
struct Chunk {
    std::vector<int16_t> samples;  // stereo
    int64_t frames = 0;            // output frames in `samples`
    int64_t read = 0;              // output frames already mixed
    int64_t src_start = 0;
    int64_t src_frames = 0;
    int64_t src_at(int64_t out_frame) const {
        return frames ? src_start + out_frame * src_frames / frames : src_start + src_frames;
    }
};

enum class PlayState { stopped, playing, paused };
enum class OpenState { pending, ready, failed };

// The seek protocol between callers and the stream's thread; guarded by
// Stream::m. One seek at a time: a caller claims the slot when no other
// caller holds it and no earlier request is outstanding, posts its target,
// and waits for its own generation to complete. The stream's thread takes
// the request, moves the source, and completes it once the audio after the
// target is buffered (or the move failed). Generations only go up and only
// one is outstanding, so completion never goes back.
struct SeekSlot {
    bool claimed = false;    // a caller is between posting and reading its result
    uint64_t posted = 0;     // generation of the newest request
    uint64_t taken = 0;      // generation the stream's thread is carrying out
    uint64_t completed = 0;  // generation of the newest finished request
    int64_t target = 0;      // stream frame of the newest request
    bool filling = false;    // `taken` has moved the source; its reserve is being buffered
    int result = BASS_OK;    // error code of `completed`

    bool free_to_post() const { return !claimed && completed == posted; }
    bool outstanding() const { return completed != posted; }
    bool wanted() const { return taken != posted; }
    uint64_t post(int64_t frame) {
        claimed = true;
        target = frame;
        return ++posted;
    }
    int64_t take() {
        taken = posted;
        filling = false;
        return target;
    }
    void complete(int code) {
        completed = taken;
        filling = false;
        result = code;
    }
};

struct Stream {
    // Set by the creator before the stream's thread starts; constant after.
    uint32_t handle = 0;
    std::string url;
    uint32_t offset = 0;
    audiolib_download_proc proc = nullptr;
    void* user = nullptr;

    std::mutex m;
    std::condition_variable work;  // the stream's thread has something to do
    std::condition_variable done;  // the opening, a seek or a callback has finished

    // Field                         written by                   guarded by
    // open, open_error              stream thread                m
    // rate, channels                stream thread, once          m
    // seekable                      stream thread: at the start,  m
    //                               off once ranges fail
    // total_frames                  stream thread                m
    // state, ended                  change_state, reach_end,      m
    //                               stand_at
    // stalled                       change_state, stand_at, mixer m
    // chunks, buffered              stream thread adds, mixer     m
    //                               takes, a seek clears
    // decoded_pos, source_ended     stream thread                m
    // cb_start, cb_end, cb_time,    mixer, change_state, a seek   m
    //   floor
    // seek                          callers post, stream thread   m
    //                               takes and completes
    // vol_target, vol_step,         callers; mixer steps `vol`    m
    //   vol_ramp, vol
    // callbacks_off                 free, creator on time-out     m
    // in_callback, callback_thread  stream thread                m
    // abort                         free, creator, shut_down     atomic (net_interrupt reads it)
    // seek_wanted                   with seek.post / seek.take   atomic, mirrors seek.wanted()
    // deadline, timed_out,          stream thread only           none
    //   counting, read_since_packet, oversized,
    //   download_broken, range_deadline,
    //   range_timed_out, ranges_broken, read_through,
    //   input_moved

    OpenState open = OpenState::pending;
    int open_error = 0;

    int rate = 0;
    int channels = 0;
    bool seekable = false;
    int64_t total_frames = -1;

    PlayState state = PlayState::stopped;
    bool stalled = false;       // playing, but waiting for data
    bool ended = false;         // playback reached the end
    bool source_ended = false;  // nothing more will be decoded
    std::deque<Chunk> chunks;
    int64_t buffered = 0;       // output frames in `chunks`
    int64_t decoded_pos = 0;    // stream frame after the last decoded one

    // What is heard: the mixer's last pass took the stream from cb_start to
    // cb_end at cb_time; the output device holds `latency` frames more.
    int64_t cb_start = 0;
    int64_t cb_end = 0;
    int64_t cb_time = 0;
    int64_t floor = 0;

    SeekSlot seek;

    // Volume, ramped per output frame.
    float vol_target = 1.0f;
    float vol = 1.0f;
    float vol_step = 0.0f;
    int64_t vol_ramp = 0;

    bool callbacks_off = false;  // no download callback starts any more
    bool in_callback = false;    // the download callback is running
    std::thread::id callback_thread;  // on this thread

    std::atomic<bool> abort{false};
    std::atomic<bool> seek_wanted{false};

    int64_t deadline = 0;  // now_ns() limit for network waits, 0: none
    bool timed_out = false;
    bool counting = false;          // the demuxer is reading for a packet of ours
    int64_t read_since_packet = 0;  // bytes it read since our last packet
    bool oversized = false;         // a packet passed max_packet_bytes
    bool download_broken = false;   // the download failed before the file's end
    int64_t range_deadline = 0;     // now_ns() limit for the answer to a range request
    bool range_timed_out = false;
    bool ranges_broken = false;     // the server left a range request unanswered
    bool input_moved = false;       // a failed move took data off the download
    int64_t read_through = 0;       // bytes a seek ahead reads on through

    int64_t heard_now(int64_t latency_frames) const;  // under m
};

// Whether the stream's thread has run out of time for the opening or the
// seek it is carrying out; sets timed_out when the deadline has passed. Its
// own thread only.
inline bool past_deadline(Stream& s) {
    if (s.deadline && now_ns() > s.deadline) s.timed_out = true;
    return s.timed_out;
}

// The one place where a stream's play state changes (state.cpp, under
// Stream::m): to playing, paused or stopped by the calls, to its end by the
// mixer, and back from the end by a seek. Starting and stopping keep the
// position where it was heard last.
void change_state(Stream& s, PlayState to);
void reach_end(Stream& s);
// A seek has moved the source to `frame`: what was buffered goes, and the
// stream stands there, no longer ended or stalled.
void stand_at(Stream& s, int64_t frame);

struct Registry {
    std::mutex m;
    std::condition_variable threads_done;  // `running` went down
    std::map<uint32_t, std::shared_ptr<Stream>> streams;
    uint32_t next = 1;
    int running = 0;  // stream threads still alive
};
Registry& registry();

// The open stream with `handle`, or null with error code 5 set.
std::shared_ptr<Stream> find_stream(uint32_t handle);

// Runs a stream's thread: opens the address, then decodes ahead.
void run_stream(std::shared_ptr<Stream> s);

// Moves a stream to `frame` (stream frames) and waits until the move is in
// effect. Returns an error code, 0 on success. Called without locks held.
// From the stream's own download callback it fails at once with
// BASS_ERROR_NOTAVAIL: the move needs the thread that runs the callback.
int seek_stream(const std::shared_ptr<Stream>& s, int64_t frame);

// Turns a stream's download callback off and waits, bounded, for a call of
// it that is running to return (not when that call is the caller itself).
// Returns false when the callback was still running at the bound.
bool end_callbacks(Stream& s);

// Runs the download callback on the stream's thread, unless it is off.
void run_callback(Stream& s, const void* data, uint32_t length);
// True while the calling thread runs the download callback of `s` (under
// s.m).
bool in_own_callback(const Stream& s);

// Output frames of audio that a stream's thread keeps decoded ahead.
int64_t ahead_frames();
// Output frames that must be buffered before a stalled stream plays again.
int64_t resume_frames();

// ---- output (output.cpp, mixer.cpp)

// Written by BASS_Init only, before it sets `initialised`; constant after,
// except `sdl_device`, which shut_down takes.
struct Output {
    std::atomic<bool> initialised{false};
    int freq = 44100;
    int64_t latency = 0;  // output frames held by the device beyond the mixer
    std::atomic<uint32_t> sdl_device{0};
};
Output& output();

// Mixes `frames` stereo frames of every playing stream into `out`.
void mix(int16_t* out, int frames);

// Stops the mixer and the streams' threads when the process ends.
void shut_down();

// ---- network input (net.cpp)

struct NetInput;
// Opens `s.url` at `s.offset` for reading, with the download callback seeing
// every block. Returns an error code, 0 on success.
int open_net(Stream& s, NetInput** in, AVIOContext** pb);
void close_net(NetInput* in);
// Tells the download callback that the download has ended (once).
void net_ended(NetInput* in);
// Sets how far ahead a seek reads on through the open connection; a seek
// farther ahead asks the server for the range instead.
void net_short_seek(NetInput* in, int64_t bytes);
// The options every FFmpeg open of a network address gets.
void net_options(AVDictionary** opts, const std::string& url);
// Its certificate checks alone, set with av_dict_set's `flags`: what an input
// that a playlist pulls in gets on top of the protocol list of its context.
void net_tls_options(AVDictionary** opts, int flags);
// FFmpeg's interrupt callback for the stream `stream`; its own thread only.
int net_interrupt(void* stream);
// True when a network wait of the stream's thread would give up now.
bool net_gave_up(const Stream& s);
// Counts `bytes` that arrived for the demuxer against the packet bound;
// false, with `oversized` set, once they pass it. Every input of a stream
// (the address's own, and what a playlist pulls in) counts here.
bool count_download(Stream& s, int bytes);
// Lets reading from `pb` go on after a read that gave up or failed, which
// FFmpeg otherwise keeps answering with the end.
void resume_reading(AVIOContext* pb);
// Maps an FFmpeg failure while opening to an error code.
int net_error(Stream& s, int averror);

// ---- add-ons (plugins.cpp)

bool codec_available(int codec_id);  // an FFmpeg AVCodecID
// The registered decoder that claims `head`, or null.
const kavro_addon_decoder* addon_decoder_for(const uint8_t* head, size_t size);

// ---- sources

// Opens an FFmpeg source on `pb`; returns an error code, 0 on success.
int open_ffmpeg_source(Stream& s, AVIOContext* pb, std::unique_ptr<Source>* out);
// Opens an add-on's decoder on the whole file; returns an error code.
int open_addon_source(Stream& s, const kavro_addon_decoder* dec, std::vector<uint8_t> data, int rate,
                      std::unique_ptr<Source>* out);

// ---- text

// The address as UTF-8: `url` is wchar_t text when `unicode`, else UTF-8.
std::string url_text(const void* url, bool unicode);

// Turns FFmpeg's, SDL's and the system sound library's logging off.
void quiet();

}  // namespace audiolib
