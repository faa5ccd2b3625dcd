// Network input: opens an address with FFmpeg's protocols and wraps it in an
// input of our own, so that every downloaded block also reaches the stream's
// download callback.
#include <netdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "internal.h"

namespace audiolib {

struct NetInput {
    Stream* s = nullptr;
    AVIOContext* inner = nullptr;  // FFmpeg's own input for the address
    AVIOContext* outer = nullptr;  // what the demuxer reads
    int64_t offset = 0;            // where the stream starts in the file
    bool end_sent = false;
};

}  // namespace audiolib

namespace {

using namespace audiolib;

constexpr const char* trust_store = "/etc/ssl/certs/ca-certificates.crt";
constexpr int buffer_size = 32768;

bool starts_with_nocase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

int read_block(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<NetInput*>(opaque);
    int n = avio_read_partial(in->inner, buf, size);
    Stream& s = *in->s;
    if (!count_download(s, n)) return AVERROR_INVALIDDATA;
    if (n > 0) {
        run_callback(s, buf, static_cast<uint32_t>(n));
        return n;
    }
    // The end of the download, or a broken one; an abort is not an end.
    if (!net_gave_up(s)) {
        if (n < 0 && n != AVERROR_EOF) s.download_broken = true;
        net_ended(in);
    }
    return n == 0 ? AVERROR_EOF : n;
}

// Moves FFmpeg's input to `target`. A server that does not answer a range
// request within range_patience_ns is taken never to answer one: the move
// fails, the download goes on where it was, and every later move that is
// not a short read-through fails at once.
int64_t seek_inner(NetInput* in, int64_t target) {
    Stream& s = *in->s;
    int64_t here = avio_tell(in->inner);
    // FFmpeg reads on through a short distance ahead rather than ask for it.
    bool reads_through = target >= here &&
                         target - here <= in->inner->buffer_size + std::max<int64_t>(s.read_through, 32768);
    if (s.ranges_broken && !reads_through) return AVERROR(ESPIPE);
    if (!reads_through) s.range_deadline = now_ns() + range_patience_ns;
    int64_t r = avio_seek(in->inner, target, SEEK_SET);
    s.range_deadline = 0;
    if (r < 0) {
        if (s.range_timed_out) s.ranges_broken = true;
        // The download goes on: on the old connection, which FFmpeg keeps
        // when a range request fails, or after what a read-through took.
        resume_reading(in->inner);
        if (avio_tell(in->inner) != here) s.input_moved = true;
    }
    s.range_timed_out = false;
    return r;
}

int64_t seek_block(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<NetInput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        int64_t size = avio_size(in->inner);
        return size < 0 ? size : size - in->offset;
    }
    int64_t target;
    if (whence == SEEK_SET) {
        target = offset + in->offset;
    } else if (whence == SEEK_CUR) {
        target = avio_tell(in->inner) + offset;
    } else if (whence == SEEK_END) {
        int64_t size = avio_size(in->inner);
        if (size < 0) return size;
        target = size + offset;
    } else {
        return AVERROR(EINVAL);
    }
    int64_t r = seek_inner(in, target);
    if (r < 0) return r;
    in->end_sent = false;  // the download goes on from the new place
    return r - in->offset;
}

// Skips the first `offset` bytes: a range request where the server takes
// one, reading past them where it does not.
int skip_to_offset(NetInput* in) {
    if (seek_inner(in, in->offset) >= 0) return 0;
    std::vector<uint8_t> scratch(buffer_size);
    int64_t left = in->offset;
    while (left > 0) {
        int n = avio_read(in->inner, scratch.data(), static_cast<int>(std::min<int64_t>(left, buffer_size)));
        if (n <= 0) return n < 0 ? n : AVERROR_EOF;
        left -= n;
    }
    return 0;
}

bool host_resolves(const std::string& url) {
    char proto[16], auth[256], host[1024], path[4096];
    int port = -1;
    av_url_split(proto, sizeof proto, auth, sizeof auth, host, sizeof host, &port, path, sizeof path,
                 url.c_str());
    if (!*host) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) return false;
    freeaddrinfo(res);
    return true;
}

}  // namespace

void audiolib::net_options(AVDictionary** opts, const std::string& url) {
    // Only network protocols: a playlist or manifest can never make the
    // library read a local file or run a program.
    av_dict_set(opts, "protocol_whitelist",
                starts_with_nocase(url, "ftp://") ? "ftp,http,https,tls,tcp,crypto"
                                                  : "http,https,tls,tcp,crypto",
                0);
    net_tls_options(opts, 0);
}

void audiolib::net_tls_options(AVDictionary** opts, int flags) {
    // Certificates are checked against the system's trust store.
    av_dict_set(opts, "tls_verify", "1", flags);
    struct stat st;
    if (stat(trust_store, &st) == 0) av_dict_set(opts, "ca_file", trust_store, flags);
}

int audiolib::net_interrupt(void* opaque) {
    auto* s = static_cast<Stream*>(opaque);
    if (s->abort || s->seek_wanted) return 1;
    if (s->range_deadline && now_ns() > s->range_deadline) {
        s->range_timed_out = true;
        return 1;
    }
    return past_deadline(*s) ? 1 : 0;
}

bool audiolib::net_gave_up(const Stream& s) { return s.abort || s.seek_wanted || s.timed_out; }

bool audiolib::count_download(Stream& s, int bytes) {
    if (bytes <= 0 || !s.counting) return true;
    // A packet, or a page, that never ends: the demuxer would keep all of
    // it in memory.
    if ((s.read_since_packet += bytes) > max_packet_bytes) s.oversized = true;
    return !s.oversized;
}

void audiolib::resume_reading(AVIOContext* pb) {
    pb->eof_reached = 0;
    pb->error = 0;
}

int audiolib::net_error(Stream& s, int err) {
    if (s.timed_out || err == AVERROR(ETIMEDOUT)) return BASS_ERROR_TIMEOUT;
    switch (err) {
    case AVERROR(ECONNREFUSED):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(EADDRNOTAVAIL):
    case AVERROR(ENETDOWN):
        return BASS_ERROR_NONET;
    case AVERROR_PROTOCOL_NOT_FOUND:
        return BASS_ERROR_ILLPARAM;
    case AVERROR(EIO):
        // FFmpeg reports a name that does not resolve as a plain I/O error,
        // the same as a failed TLS handshake.
        return host_resolves(s.url) ? BASS_ERROR_FILEOPEN : BASS_ERROR_NONET;
    default:
        return BASS_ERROR_FILEOPEN;  // an HTTP error status among others
    }
}

int audiolib::open_net(Stream& s, NetInput** result, AVIOContext** pb) {
    auto* in = new NetInput;
    in->s = &s;
    in->offset = s.offset;
    AVIOInterruptCB interrupt{net_interrupt, &s};
    AVDictionary* opts = nullptr;
    net_options(&opts, s.url);
    int r = avio_open2(&in->inner, s.url.c_str(), AVIO_FLAG_READ, &interrupt, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        delete in;
        return net_error(s, r);
    }
    uint8_t* mime = nullptr;
    if (av_opt_get(in->inner, "mime_type", AV_OPT_SEARCH_CHILDREN, &mime) >= 0 && mime) {
        bool html = strncasecmp(reinterpret_cast<char*>(mime), "text/html", 9) == 0;
        av_free(mime);
        if (html) {  // a web page, not audio
            close_net(in);
            return BASS_ERROR_FILEFORM;
        }
    }
    if (in->offset > 0 && (r = skip_to_offset(in)) < 0) {
        close_net(in);
        return s.timed_out ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM;
    }
    auto* buf = static_cast<uint8_t*>(av_malloc(buffer_size));
    in->outer = buf ? avio_alloc_context(buf, buffer_size, 0, in, read_block, nullptr, seek_block) : nullptr;
    if (!in->outer) {
        av_free(buf);
        close_net(in);
        return BASS_ERROR_MEM;
    }
    in->outer->seekable = in->inner->seekable;
    *result = in;
    *pb = in->outer;
    return BASS_OK;
}

void audiolib::net_ended(NetInput* in) {
    if (in->end_sent) return;
    in->end_sent = true;
    run_callback(*in->s, nullptr, 0);
}

void audiolib::net_short_seek(NetInput* in, int64_t bytes) {
    in->s->read_through = bytes;
    // FFmpeg's HTTP input otherwise reads through as much as the socket's
    // receive window, which can be megabytes: on a slow server that makes a
    // seek of half a minute read for longer than the seek may take. An FTP
    // input has no such option and keeps its own rule.
    av_opt_set_int(in->inner, "short_seek_size", std::clamp<int64_t>(bytes, 1, INT32_MAX),
                   AV_OPT_SEARCH_CHILDREN);
}

void audiolib::close_net(NetInput* in) {
    if (!in) return;
    if (in->outer) {
        av_freep(&in->outer->buffer);
        avio_context_free(&in->outer);
    }
    avio_closep(&in->inner);
    delete in;
}
