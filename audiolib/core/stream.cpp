// Network streams: creation, and the thread of each stream that opens its
// address and keeps about a second of decoded audio ahead of the output.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "internal.h"

namespace {

using namespace audiolib;

constexpr long chunk_frames = 2048;
constexpr int retry_ms = 500;
// A seek up to this much audio ahead reads on through the open connection,
// which costs less than a new request even on a server that sends little
// faster than real time; a seek farther ahead asks for the range.
constexpr int64_t read_through_seconds = 1;
constexpr int64_t read_through_unknown = 64 * 1024;  // bytes, when the bit rate is unknown
constexpr int64_t read_through_least = 16 * 1024;

bool is_network_address(const std::string& url) {
    for (const char* scheme : {"http://", "https://", "ftp://"}) {
        size_t n = std::strlen(scheme);
        if (url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0) return true;
    }
    return false;
}

// Opens the decoder for what the input holds: an add-on's own decoder when
// one claims the file's first bytes, FFmpeg's otherwise.
int open_source(Stream& s, NetInput* in, AVIOContext* pb, int rate, std::unique_ptr<Source>* src) {
    uint8_t head[16];
    int n = avio_read(pb, head, sizeof head);
    if (s.timed_out) return BASS_ERROR_TIMEOUT;
    if (n <= 0) return BASS_ERROR_FILEFORM;
    if (avio_seek(pb, 0, SEEK_SET) < 0) return BASS_ERROR_FILEOPEN;
    if (const kavro_addon_decoder* dec = addon_decoder_for(head, static_cast<size_t>(n))) {
        std::vector<uint8_t> data;
        uint8_t block[32768];
        int got;
        while ((got = avio_read(pb, block, sizeof block)) > 0) {
            data.insert(data.end(), block, block + got);
            if (data.size() > max_whole_file) return BASS_ERROR_MEM;
        }
        if (s.timed_out) return BASS_ERROR_TIMEOUT;
        if (got != AVERROR_EOF || s.download_broken) return BASS_ERROR_FILEOPEN;  // the download broke off
        net_ended(in);
        return open_addon_source(s, dec, std::move(data), rate, src);
    }
    return open_ffmpeg_source(s, pb, src);
}

// Converts decoded audio in the stream's format to the output's: stereo at
// the output rate.
struct Converter {
    SwrContext* swr = nullptr;
    bool passthrough = false;

    bool init(const Source& src, int out_rate) {
        passthrough = src.channels == 2 && src.rate == out_rate;
        if (passthrough) return true;
        AVChannelLayout in_layout{}, out_layout = AV_CHANNEL_LAYOUT_STEREO;
        if (src.channel_mask)
            av_channel_layout_from_mask(&in_layout, src.channel_mask);
        else
            av_channel_layout_default(&in_layout, src.channels);
        int r = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &in_layout,
                                    AV_SAMPLE_FMT_S16, src.rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        return r >= 0 && swr_init(swr) >= 0;
    }
    void reset() {
        if (swr) {
            swr_close(swr);
            swr_init(swr);
        }
    }
    // Converts `frames` frames (none: drains what the resampler holds).
    void convert(const int16_t* in, long frames, Chunk& c) {
        if (passthrough) {
            c.samples.assign(in, in + frames * 2);
            c.frames = frames;
            return;
        }
        int room = swr_get_out_samples(swr, static_cast<int>(frames)) + 16;
        c.samples.resize(static_cast<size_t>(room) * 2);
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(c.samples.data())};
        const uint8_t* src[] = {reinterpret_cast<const uint8_t*>(in)};
        int n = swr_convert(swr, out, room, frames ? src : nullptr, static_cast<int>(frames));
        c.frames = std::max(n, 0);
        c.samples.resize(static_cast<size_t>(c.frames) * 2);
    }
    ~Converter() { swr_free(&swr); }
};

// The end of the opening (under s.m).
void finish_open(Stream& s, int error) {
    s.open = error ? OpenState::failed : OpenState::ready;
    s.open_error = error;
    s.done.notify_all();
}

// True once a new stream, or a seek, has the reserve that a stalled stream
// waits for (or all there is): playback that starts then does not run dry at
// once on a slow machine. Under s.m.
bool reserve_buffered(const Stream& s) { return s.buffered >= resume_frames() || s.source_ended; }

// Carries out the seek that a caller posted: moves the source and drops what
// was buffered. Called and returns with `lock` held; the move itself runs
// without it.
void carry_out_seek(Stream& s, Source& src, Converter& conv, std::unique_lock<std::mutex>& lock) {
    int64_t target = s.seek.take();
    s.seek_wanted = false;
    lock.unlock();
    // The move and the reserve after it are bounded in time like the
    // opening: a server that stops answering cannot hold the caller.
    s.timed_out = false;
    s.deadline = now_ns() + network_timeout_ns;
    int64_t reached = src.seek(target);
    if (reached >= 0) conv.reset();
    lock.lock();
    if (reached < 0) {
        s.deadline = 0;
        if (s.ranges_broken) s.seekable = false;  // every later seek fails at once
        // The source's own reasons come down to the two a seek documents.
        int code = s.abort                                              ? BASS_ERROR_HANDLE
                   : s.timed_out || reached == -BASS_ERROR_TIMEOUT ? BASS_ERROR_TIMEOUT
                                                                      : BASS_ERROR_NOTAVAIL;
        s.timed_out = false;
        s.seek.complete(code);
        s.done.notify_all();
        return;
    }
    stand_at(s, reached);
    s.seek.filling = true;
}

// Finishes a seek (under s.m) once its reserve is in, or its time is up:
// the source has moved, and a stream whose server sends slowly stalls at the
// target like any slow stream.
void finish_seek(Stream& s) {
    s.seek.complete(BASS_OK);
    s.deadline = 0;
    s.done.notify_all();
}

void decode(Stream& s, Source& src, NetInput* in, int out_rate) {
    Converter conv;
    std::unique_lock lock(s.m);
    if (!conv.init(src, out_rate)) return finish_open(s, BASS_ERROR_FORMAT);
    s.rate = src.rate;
    s.channels = src.channels;
    s.seekable = src.seekable && !s.ranges_broken;
    s.total_frames = src.total_frames;
    lock.unlock();

    // Each read takes about chunk_frames of output: a stream of a low rate
    // reads fewer of its own frames, one of a high rate more.
    long read_frames = static_cast<long>(std::clamp<int64_t>(chunk_frames * src.rate / out_rate, 1, 4 * chunk_frames));
    std::vector<int16_t> buf(static_cast<size_t>(read_frames) * src.channels);
    for (;;) {
        lock.lock();
        s.work.wait(lock, [&] {
            return s.abort || s.seek.wanted() || (!s.source_ended && s.buffered < ahead_frames());
        });
        if (s.abort) return;
        if (s.seek.wanted()) {
            carry_out_seek(s, src, conv, lock);
            lock.unlock();
            continue;
        }
        lock.unlock();

        long n = src.read(buf.data(), read_frames);
        Chunk c, tail;
        if (n > 0) conv.convert(buf.data(), n, c);
        if (n == 0) conv.convert(nullptr, 0, tail);

        lock.lock();
        if (s.abort) return;
        bool download_over = false;
        if (n == Source::retry_later) {
            // The source lost its place: the stream stalls, and tries again
            // in a while (or takes a new seek, or its free, at once).
            s.work.wait_for(lock, std::chrono::milliseconds(retry_ms),
                            [&] { return s.abort || s.seek.wanted(); });
            lock.unlock();
            continue;
        }
        if (n == Source::interrupted) {
            if (!s.seek.wanted()) {
                // The deadline of an opening or a seek passed with the server
                // silent: the opening fails; a seek is done, late.
                if (s.open == OpenState::pending) return finish_open(s, BASS_ERROR_TIMEOUT);
                if (s.seek.filling) finish_seek(s);
                s.deadline = 0;
                s.timed_out = false;
            }
            lock.unlock();
            continue;
        }
        if (n > 0) {
            c.src_start = s.decoded_pos;
            c.src_frames = n;
            s.decoded_pos += n;
            s.buffered += c.frames;
            if (c.frames) s.chunks.push_back(std::move(c));
        } else {
            if (tail.frames) {
                tail.src_start = s.decoded_pos;
                s.buffered += tail.frames;
                s.chunks.push_back(std::move(tail));
            }
            s.source_ended = true;
            // Known exactly now, unless the download broke off before the
            // file's end: then the file's own length still holds.
            if (!src.broken || s.total_frames < 0 || s.decoded_pos > s.total_frames) s.total_frames = s.decoded_pos;
            download_over = true;
        }
        if (s.seek.filling && reserve_buffered(s)) finish_seek(s);
        if (s.open == OpenState::pending && s.source_ended && s.oversized) return finish_open(s, BASS_ERROR_FILEFORM);
        if (s.open == OpenState::pending && reserve_buffered(s)) {
            s.deadline = 0;
            finish_open(s, BASS_OK);
        }
        lock.unlock();
        // The download callback runs without the stream's lock, so that it
        // may call the library (even free the stream).
        if (download_over) net_ended(in);
    }
}

}  // namespace

audiolib::Registry& audiolib::registry() {
    static auto* r = new Registry;  // lives until the process ends
    return *r;
}

std::shared_ptr<audiolib::Stream> audiolib::find_stream(uint32_t handle) {
    auto& reg = registry();
    std::lock_guard lock(reg.m);
    auto it = reg.streams.find(handle);
    if (it == reg.streams.end()) {
        set_error(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

int64_t audiolib::ahead_frames() { return output().freq; }
int64_t audiolib::resume_frames() { return output().freq * 3 / 10; }

void audiolib::run_stream(std::shared_ptr<Stream> s) {
    int out_rate = output().freq;
    s->deadline = now_ns() + network_timeout_ns;
    NetInput* in = nullptr;
    AVIOContext* pb = nullptr;
    std::unique_ptr<Source> src;
    try {
        int error = open_net(*s, &in, &pb);
        if (!error) error = open_source(*s, in, pb, out_rate, &src);
        if (!error)
            net_short_seek(in, src->bytes_per_second
                                   ? std::max(src->bytes_per_second * read_through_seconds, read_through_least)
                                   : read_through_unknown);
        if (error) {
            std::lock_guard lock(s->m);
            finish_open(*s, error);
        } else {
            decode(*s, *src, in, out_rate);
        }
    } catch (...) {
        // Memory ran out (or a library threw): the stream ends here; what is
        // decoded plays out.
        std::lock_guard lock(s->m);
        s->source_ended = true;
        if (s->open == OpenState::pending) finish_open(*s, BASS_ERROR_MEM);
    }
    {
        std::lock_guard lock(s->m);
        // Freed, or ended, before any audio came.
        if (s->open == OpenState::pending) finish_open(*s, s->timed_out ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM);
    }
    src.reset();
    close_net(in);
    auto& reg = registry();
    std::lock_guard lock(reg.m);
    --reg.running;
    reg.threads_done.notify_all();
}

extern "C" uint32_t BASS_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags,
                                         audiolib_download_proc proc, void* user) {
    using namespace audiolib;
    quiet();
    try {
        if (!output().initialised) return fail(BASS_ERROR_INIT);
        std::string address = url_text(url, flags & BASS_UNICODE);
        if (!is_network_address(address)) return fail(BASS_ERROR_ILLPARAM);
        auto s = std::make_shared<Stream>();
        s->url = address;
        s->offset = offset;
        s->proc = proc;
        s->user = user;
        auto& reg = registry();
        {
            std::lock_guard lock(reg.m);
            s->handle = reg.next++;
            if (!reg.next) reg.next = 1;
            ++reg.running;
        }
        try {
            std::thread(run_stream, s).detach();
        } catch (...) {
            std::lock_guard lock(reg.m);
            --reg.running;
            throw;
        }
        {
            std::unique_lock lock(s->m);
            // The thread gives up by itself after network_timeout_ns, except
            // in calls that take no interruption (a name lookup that the
            // resolver keeps retrying): the caller does not wait for those.
            if (!s->done.wait_for(lock, std::chrono::nanoseconds(network_timeout_ns + grace_ns),
                                  [&] { return s->open != OpenState::pending; })) {
                s->abort = true;
                s->work.notify_all();
                lock.unlock();
                end_callbacks(*s);
                return fail(BASS_ERROR_TIMEOUT);
            }
            if (s->open == OpenState::failed) {
                int error = s->open_error;
                lock.unlock();
                // A callback that is still running at the bound: the caller
                // hears of it, as the opening's own failure would not tell.
                return fail(end_callbacks(*s) ? error : BASS_ERROR_TIMEOUT);
            }
        }
        std::lock_guard lock(reg.m);
        reg.streams[s->handle] = s;
        set_error(BASS_OK);
        return s->handle;
    } catch (...) {
        return fail(BASS_ERROR_MEM);
    }
}
