// Any bytes served as the reply to the audio library's request for a
// network stream. The library is loaded, its add-ons registered and the
// output initialised as the player does it (SDL's "dummy" audio driver, so no
// sound device is needed). The stream then opens or fails with one of the
// library's error codes, and every call on an open stream answers or fails
// the same way: no crash, no other failure, no hang past the library's own
// time limits.
//
// The first byte of an input chooses how the local server answers (below);
// the rest is the body of the reply.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "audio/audio.h"

namespace {

// How the server answers, from the first byte of an input.
struct Reply {
    std::string body;
    const char* content_type = nullptr;  // none: no such header
    bool length = true;                  // send Content-Length
    bool ranges = true;                  // honour Range requests
    bool seek = false;                   // the target seeks after opening
};

// Its low four bits: the Content-Type (none for 0); then whether the reply
// has no Content-Length, whether Range requests are ignored, and whether the
// target seeks once the stream is open.
const char* const content_types[] = {
    nullptr,      "audio/mpeg", "audio/ogg",       "audio/wav",
    "audio/x-wav", "audio/flac", "audio/aac",       "audio/mp4",
    "audio/opus",  "audio/midi", "audio/x-aiff",    "application/ogg",
    "text/html",   "text/plain", "application/octet-stream", "audio/webm",
};

Reply reply_for(const uint8_t* data, std::size_t size)
{
    Reply r;
    if (size == 0) {
        return r;
    }
    const uint8_t choice = data[0];
    r.content_type = content_types[choice & 0x0F];
    r.length = (choice & 0x10) == 0;
    r.ranges = (choice & 0x20) == 0;
    r.seek = (choice & 0x40) != 0;
    r.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    return r;
}

// The server's state, under `m`.
std::mutex m;
std::condition_variable changed;
std::shared_ptr<const Reply> current;
std::set<int> connections;  // open ones, each with its thread
bool stopping = false;
bool accepting = false;

int listener = -1;
std::string address;

bool send_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Answers one request (any path) with `reply`.
void answer(int fd, const Reply& reply)
{
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return;
        }
        request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string& body = reply.body;
    std::size_t from = 0;
    bool partial = false;
    const std::size_t range = request.find("\r\nRange: bytes=");
    if (reply.ranges && range != std::string::npos) {
        from = std::strtoull(request.c_str() + range + 15, nullptr, 10);
        partial = true;
    }
    std::string head;
    if (partial && from >= body.size() && !body.empty()) {
        head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
               std::to_string(body.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send_all(fd, head.data(), head.size());
        return;
    }
    if (from > body.size()) {
        from = body.size();
    }
    head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (partial) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(body.empty() ? 0 : body.size() - 1) + "/" +
                std::to_string(body.size()) + "\r\n";
    }
    if (reply.content_type) {
        head += std::string("Content-Type: ") + reply.content_type + "\r\n";
    }
    if (reply.length) {
        head += "Content-Length: " + std::to_string(body.size() - from) + "\r\n";
    }
    if (reply.ranges) {
        head += "Accept-Ranges: bytes\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (send_all(fd, head.data(), head.size())) {
        send_all(fd, body.data() + from, body.size() - from);
    }
    ::shutdown(fd, SHUT_WR);
}

void serve(int fd, std::shared_ptr<const Reply> reply)
{
    answer(fd, *reply);
    std::lock_guard lock(m);
    ::close(fd);
    connections.erase(fd);
    changed.notify_all();
}

void accept_loop()
{
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m);
        if (stopping) {
            if (fd >= 0) {
                ::close(fd);
            }
            accepting = false;
            changed.notify_all();
            return;
        }
        if (fd < 0) {
            continue;
        }
        connections.insert(fd);
        std::thread(serve, fd, current).detach();
    }
}

std::size_t thread_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// At the process's end, after the library has stopped its streams: the server
// stops, and the threads that are still ending are given time to end, so that
// the leak check at exit sees the process at rest (LeakSanitizer can fail on
// a thread that ends while it looks).
void stop_server()
{
    {
        std::unique_lock lock(m);
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        for (const int fd : connections) {
            ::shutdown(fd, SHUT_RDWR);
        }
        changed.wait_for(lock, std::chrono::seconds(30),
                         [] { return !accepting && connections.empty(); });
    }
    std::size_t before = thread_count();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = thread_count();
        if (now == before) {
            break;
        }
        before = now;
    }
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "stream opening: %s\n", what.c_str());
    std::abort();
}

// A failure of the library must carry one of its error codes.
void check_code(const audio::BassError& e, const char* call)
{
    if (!audio::error_descriptions.count(e.code) || e.code == 0) {
        fail(std::string(call) + " failed with " + e.what());
    }
}

template <typename Call>
void call(const char* name, Call&& c)
{
    try {
        c();
    } catch (const audio::BassError& e) {
        check_code(e, name);
    }
}

std::atomic<uint64_t> downloaded{0};

void count_download(const void*, uint32_t length, void*)
{
    downloaded += length;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    socklen_t len = sizeof at;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        fail("cannot listen on 127.0.0.1");
    }
    address = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/stream";
    current = std::make_shared<const Reply>();
    accepting = true;
    std::thread(accept_loop).detach();
    // Registered before the library arranges its own end, so that it runs
    // after it.
    std::atexit(stop_server);

    // The audio kit opens each add-on once and closes it again before the
    // library registers it; libFuzzer cannot have an instrumented library
    // unloaded, so each is held here for the whole run.
    for (const char* name : {"libbassopus.so", "libbass_aac.so", "libbass_alac.so",
                             "libbassflac.so", "libbassmidi.so"}) {
        const std::string path = (audio::default_library_dir() / name).string();
        if (!::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
            fail("cannot load " + path);
        }
    }

    // As the player starts: the library and its add-ons, the output device
    // following the system's default, device 1 at 44100 Hz.
    audio::load();
    try {
        audio::set_config(BASS_CONFIG_DEV_DEFAULT, 1);
    } catch (const audio::BassError&) {
    }
    static audio::Output output(1, 44100, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto reply = std::make_shared<const Reply>(reply_for(data, size));
    {
        std::lock_guard lock(m);
        current = reply;
    }

    std::unique_ptr<audio::URLStream> stream;
    try {
        stream = std::make_unique<audio::URLStream>(address, 0, BASS_UNICODE, count_download, nullptr);
    } catch (const audio::BassError& e) {
        check_code(e, "BASS_StreamCreateURL");
        return 0;
    }

    call("BASS_ChannelSetAttribute", [&] { stream->set_volume(0.5f); });
    call("BASS_ChannelPlay", [&] { stream->play(false); });
    int64_t position = 0;
    call("BASS_ChannelGetPosition", [&] { position = stream->get_position(); });
    double seconds = 0;
    call("BASS_ChannelBytes2Seconds", [&] { seconds = stream->bytes_to_seconds(position); });
    if (position < 0 || !(seconds >= 0 && seconds < 1e12)) {
        fail("position " + std::to_string(position) + " bytes, " + std::to_string(seconds) + " s");
    }
    if (reply->seek) {
        int64_t target = 0;
        call("BASS_ChannelSeconds2Bytes", [&] { target = stream->seconds_to_bytes(seconds + 0.25); });
        call("BASS_ChannelSetPosition", [&] { stream->set_position(target); });
        call("BASS_ChannelSetPosition", [&] { stream->set_position(0); });
    }
    call("BASS_ChannelIsActive", [&] { (void)stream->is_playing(); });
    call("BASS_ChannelPause", [&] { stream->pause(); });
    call("BASS_ChannelPlay", [&] { stream->play(true); });
    call("BASS_ChannelStop", [&] { stream->stop(); });
    try {
        stream->free();
    } catch (const audio::BassError& e) {
        fail(std::string("BASS_StreamFree of an open stream failed with ") + e.what());
    }
    return 0;
}
