// Decoding with FFmpeg: demuxes the input, decodes its audio stream and
// converts it to interleaved 16-bit samples in the stream's own layout and
// rate. Seeks are sample-accurate: after the container's seek, decoding starts
// a little earlier and drops everything before the target.
#include <algorithm>
#include <atomic>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "internal.h"

namespace {

using namespace audiolib;

constexpr int64_t restore_patience_ns = 1'000'000'000;

constexpr const char* hls_extensions =
    "aac,adts,m4a,m4s,mp4,mov,3gp,cmfa,fmp4,mp1,mp2,mp3,mpga,ogg,oga,opus,flac,wav,aif,aiff,ts,mpegts,mkv,mka,"
    "webm,weba,m3u8";

using io_open_fn = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
using io_close_fn = int (*)(AVFormatContext*, AVIOContext*);
std::atomic<io_open_fn> default_io_open{nullptr};
std::atomic<io_close_fn> default_io_close{nullptr};

// An input that a playlist pulls in, read through an input of ours that
// counts its bytes against the packet bound as the address's own are.
struct CountedInput {
    Stream* stream;
    AVIOContext* inner;
};

int counted_read(void* opaque, uint8_t* buf, int size) {
    auto* c = static_cast<CountedInput*>(opaque);
    Stream& s = *c->stream;
    int n = avio_read_partial(c->inner, buf, size);
    if (!count_download(s, n)) return AVERROR_INVALIDDATA;
    return n == 0 ? AVERROR_EOF : n;
}

int64_t counted_seek(void* opaque, int64_t offset, int whence) {
    auto* c = static_cast<CountedInput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return avio_size(c->inner);
    return avio_seek(c->inner, offset, whence);
}

// Every input that a playlist or manifest pulls in gets the same safety
// options as the address itself (the protocol list comes from the context),
// and is counted.
int safe_io_open(AVFormatContext* fc, AVIOContext** pb, const char* url, int flags,
                 AVDictionary** options) {
    AVDictionary* local = nullptr;
    AVDictionary** opts = options ? options : &local;
    net_tls_options(opts, AV_DICT_DONT_OVERWRITE);
    int r = default_io_open.load()(fc, pb, url, flags, opts);
    av_dict_free(&local);
    if (r < 0) return r;
    constexpr int buffer_size = 32768;
    auto* c = new (std::nothrow) CountedInput{static_cast<Stream*>(fc->opaque), *pb};
    auto* buf = c ? static_cast<uint8_t*>(av_malloc(buffer_size)) : nullptr;
    AVIOContext* outer = buf ? avio_alloc_context(buf, buffer_size, 0, c, counted_read, nullptr, counted_seek) : nullptr;
    if (!outer) {
        av_free(buf);
        delete c;
        default_io_close.load()(fc, *pb);
        *pb = nullptr;
        return AVERROR(ENOMEM);
    }
    outer->seekable = (*pb)->seekable;
    *pb = outer;
    return 0;
}

int safe_io_close(AVFormatContext* fc, AVIOContext* pb) {
    if (!pb || pb->read_packet != counted_read) return default_io_close.load()(fc, pb);
    auto* c = static_cast<CountedInput*>(pb->opaque);
    AVIOContext* inner = c->inner;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    delete c;
    return default_io_close.load()(fc, inner);
}

struct FfmpegSource : Source {
    // The stream whose network waits may give up; its deadline is this
    // thread's own to renew.
    Stream* stream = nullptr;
    AVFormatContext* fc = nullptr;
    AVCodecContext* cc = nullptr;
    AVStream* st = nullptr;
    int index = -1;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};  // the stream's own layout
    int swr_in_rate = 0;
    int swr_in_format = -1;
    AVChannelLayout swr_in_layout{};

    std::vector<int16_t> staging;  // converted samples not yet read
    size_t staged = 0;             // frames of `staging` already read
    std::vector<int16_t> convert_buf;
    bool draining = false;
    bool eof = false;
    int64_t start_pts = 0;
    bool locate = false;  // the next frame's timestamp tells where decoding stands
    int64_t drop_to = 0;  // frames before this one are dropped
    int64_t cur = 0;      // stream frame of the next decoded sample
    bool lost = false;    // a failed seek left the input elsewhere and it could not get back
    int64_t lost_at = 0;  // where decoding stood then

    ~FfmpegSource() override {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&cc);
        avformat_close_input(&fc);
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&swr_in_layout);
    }

    size_t staged_frames() const { return staging.size() / channels - staged; }

    bool setup_swr() {
        if (swr && swr_in_rate == frame->sample_rate && swr_in_format == frame->format &&
            !av_channel_layout_compare(&swr_in_layout, &frame->ch_layout))
            return true;
        swr_free(&swr);
        if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        swr_in_rate = frame->sample_rate;
        swr_in_format = frame->format;
        av_channel_layout_uninit(&swr_in_layout);
        av_channel_layout_copy(&swr_in_layout, &frame->ch_layout);
        return true;
    }

    // Converts the decoded frame and keeps what lies at or after drop_to.
    bool take_frame() {
        if (frame->nb_samples <= 0 || !setup_swr()) return false;
        if (locate) {
            int64_t ts = frame->best_effort_timestamp;
            cur = ts == AV_NOPTS_VALUE ? drop_to
                                       : av_rescale_q(ts - start_pts, st->time_base, AVRational{1, rate});
            locate = false;
        }
        int room = swr_get_out_samples(swr, frame->nb_samples);
        if (room <= 0) return false;
        convert_buf.resize(static_cast<size_t>(room) * channels);
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(convert_buf.data())};
        int n = swr_convert(swr, out, room, const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
        if (n <= 0) return false;
        int64_t skip = std::clamp<int64_t>(drop_to - cur, 0, n);
        cur += n;
        if (skip == n) return false;
        if (staged) {
            staging.erase(staging.begin(), staging.begin() + static_cast<long>(staged * channels));
            staged = 0;
        }
        staging.insert(staging.end(), convert_buf.begin() + skip * channels,
                       convert_buf.begin() + static_cast<long>(n) * channels);
        return true;
    }

    // Decodes until there are samples to read: 1 when there are, 0 at the
    // end, Source::interrupted when a network wait gave up on the way.
    long fill() {
        while (!eof) {
            int r = avcodec_receive_frame(cc, frame);
            if (r == 0) {
                bool got = take_frame();
                av_frame_unref(frame);
                if (got) return 1;
                continue;
            }
            if (r == AVERROR_EOF || draining) {
                eof = true;
                break;
            }
            // Needs more input (or the last packet did not decode: go on).
            stream->counting = true;
            r = av_read_frame(fc, pkt);
            stream->counting = false;
            if (r < 0 && stream->oversized) {
                eof = true;  // a packet past the bound: the stream ends here
                break;
            }
            if (r < 0 && net_gave_up(*stream)) {
                // Not the end: reading goes on after the seek or the stall
                // that interrupted it.
                resume_reading(fc->pb);
                return interrupted;
            }
            if (r < 0) {
                // The end of the file, or a broken download: play out what
                // the decoder holds.
                broken = r != AVERROR_EOF || stream->download_broken;
                draining = true;
                avcodec_send_packet(cc, nullptr);
                continue;
            }
            if (pkt->stream_index == index) {
                stream->read_since_packet = 0;
                avcodec_send_packet(cc, pkt);
            }
            av_packet_unref(pkt);
        }
        return 0;
    }

    long read(int16_t* out, long frames) override {
        if (lost) {
            if (move(lost_at) < 0) {
                if (!stream->ranges_broken) return retry_later;
                // No way back on a server that takes no ranges: read on
                // from where the download stands, a stretch of audio missed;
                // the next frame's timestamp tells where that is.
                resume_reading(fc->pb);
                restart_decoding(0);
            }
        }
        if (!staged_frames()) {
            long r = fill();
            if (r <= 0) return r;
        }
        long n = std::min<long>(frames, static_cast<long>(staged_frames()));
        std::copy_n(staging.begin() + static_cast<long>(staged * channels), n * channels, out);
        staged += n;
        if (staged * channels == staging.size()) {
            staging.clear();
            staged = 0;
        }
        return n;
    }

    // Decodes afresh from where the demuxer now stands, dropping what comes
    // before `from`.
    void restart_decoding(int64_t from) {
        avcodec_flush_buffers(cc);
        if (swr) {
            swr_close(swr);
            swr_init(swr);
        }
        staging.clear();
        staged = 0;
        eof = draining = broken = lost = false;
        stream->read_since_packet = 0;
        stream->oversized = stream->download_broken = false;
        locate = true;
        drop_to = from;
        cur = from;
    }

    // Moves the demuxer and the decoder to `target`; the frame reached, or
    // a negative error code when the demuxer could not move.
    int64_t move(int64_t target) {
        // Decoders such as MP3's need some audio before the target to be
        // right at the target.
        int64_t pre = std::max<int64_t>(0, target - rate / 2);
        int64_t ts = av_rescale_q(pre, AVRational{1, rate}, st->time_base) + start_pts;
        if (avformat_seek_file(fc, index, INT64_MIN, ts, ts, 0) < 0 &&
            av_seek_frame(fc, index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return -BASS_ERROR_NOTAVAIL;
        restart_decoding(target);
        // Interrupted on the way, the source has still moved: the stream's
        // thread reports the time-out.
        if (fill() <= 0) return cur;
        return cur - static_cast<int64_t>(staged_frames());
    }

    int64_t seek(int64_t target) override {
        int64_t here = cur - static_cast<int64_t>(staged_frames());  // what read() gives next
        int64_t pos = avio_tell(fc->pb);
        stream->input_moved = false;
        int64_t reached = move(target);
        if (reached >= 0) return reached;
        int code = stream->timed_out ? -BASS_ERROR_TIMEOUT : static_cast<int>(reached);
        // A move that the server refused leaves the input where it was, and
        // reading goes on from there.
        if (avio_tell(fc->pb) == pos && !fc->pb->eof_reached && !fc->pb->error && !stream->input_moved) return code;
        // One that failed on the way (read on, then ran out of time) left it
        // elsewhere: back to where decoding stood, in what is left of the
        // seek's time (or a second), so that the stream plays on as it was.
        resume_reading(fc->pb);
        stream->timed_out = false;
        stream->deadline = std::max(stream->deadline, now_ns() + restore_patience_ns);
        if (move(here) < 0) {
            // Not even that: the stream stalls where it stood, and reading
            // tries to get back there.
            lost = true;
            lost_at = here;
        }
        return code;
    }
};

}  // namespace

int audiolib::open_ffmpeg_source(Stream& s, AVIOContext* pb, std::unique_ptr<Source>* out) {
    auto src = std::make_unique<FfmpegSource>();
    src->stream = &s;
    AVFormatContext* fc = avformat_alloc_context();
    if (!fc) return BASS_ERROR_MEM;
    fc->pb = pb;
    fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    fc->interrupt_callback = AVIOInterruptCB{net_interrupt, &s};
    io_open_fn expected = nullptr;
    default_io_open.compare_exchange_strong(expected, fc->io_open);
    io_close_fn expected_close = nullptr;
    default_io_close.compare_exchange_strong(expected_close, fc->io_close2);
    fc->io_open = safe_io_open;
    fc->io_close2 = safe_io_close;
    fc->opaque = &s;
    AVDictionary* opts = nullptr;
    net_options(&opts, s.url);
    // MP3: a seek goes straight to the place that the file's table of
    // contents (or its constant bit rate) gives, instead of reading every
    // frame up to the target.
    av_dict_set(&opts, "usetoc", "1", 0);
    // HLS: the pieces a playlist may name are the formats the library plays
    // (FFmpeg's own list leaves out Opus pieces, which audio sites serve).
    // The reader would also insist that a piece's name is one of its
    // format's own (".ogg" for Ogg); the protocol list keeps local files out
    // whatever a piece is called.
    av_dict_set(&opts, "allowed_extensions", hls_extensions, 0);
    av_dict_set(&opts, "allowed_segment_extensions", hls_extensions, 0);
    av_dict_set(&opts, "extension_picky", "0", 0);
    // Each piece comes through a counting input of ours (safe_io_open),
    // which FFmpeg cannot hand a kept-alive connection to.
    av_dict_set(&opts, "http_persistent", "0", 0);
    int r = avformat_open_input(&fc, s.url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {  // fc is freed
        if (s.timed_out) return BASS_ERROR_TIMEOUT;
        return BASS_ERROR_FILEFORM;
    }
    src->fc = fc;
    r = avformat_find_stream_info(fc, nullptr);
    if (s.timed_out) return BASS_ERROR_TIMEOUT;
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND || r < 0) return BASS_ERROR_FILEFORM;
    if (index < 0) return BASS_ERROR_CODEC;  // audio that FFmpeg has no decoder for
    AVStream* st = fc->streams[index];
    // What the container claims, before a decoder believes it.
    if (!audio_format_playable(st->codecpar->sample_rate, st->codecpar->ch_layout.nb_channels))
        return BASS_ERROR_FILEFORM;
    if (!codec_available(st->codecpar->codec_id)) return BASS_ERROR_CODEC;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (static_cast<int>(i) != index) fc->streams[i]->discard = AVDISCARD_ALL;

    src->cc = avcodec_alloc_context3(codec);
    src->pkt = av_packet_alloc();
    src->frame = av_frame_alloc();
    if (!src->cc || !src->pkt || !src->frame) return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(src->cc, st->codecpar) < 0) return BASS_ERROR_CODEC;
    src->cc->pkt_timebase = st->time_base;
    src->cc->thread_count = 1;
    if (avcodec_open2(src->cc, codec, nullptr) < 0) return BASS_ERROR_CODEC;
    src->st = st;
    src->index = index;
    src->rate = src->cc->sample_rate;
    src->channels = src->cc->ch_layout.nb_channels;
    if (!audio_format_playable(src->rate, src->channels) || av_get_bytes_per_sample(src->cc->sample_fmt) <= 0)
        return BASS_ERROR_FILEFORM;
    if (src->cc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&src->layout, src->channels);
    else
        av_channel_layout_copy(&src->layout, &src->cc->ch_layout);
    if (src->layout.order == AV_CHANNEL_ORDER_NATIVE) src->channel_mask = src->layout.u.mask;
    src->start_pts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    src->seekable = (pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    int64_t bit_rate = fc->bit_rate > 0 ? fc->bit_rate : st->codecpar->bit_rate;
    if (bit_rate > 0) src->bytes_per_second = bit_rate / 8;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        src->total_frames = av_rescale_q(st->duration, st->time_base, AVRational{1, src->rate});
    else if (fc->duration != AV_NOPTS_VALUE && fc->duration > 0)
        src->total_frames = av_rescale_q(fc->duration, AV_TIME_BASE_Q, AVRational{1, src->rate});
    *out = std::move(src);
    return BASS_OK;
}
