// An endless network stream played for about two minutes through the audio
// library, set up as the player sets it up (device 1 on SDL's disk driver,
// every add-on registered, a wide-character address and a download
// callback), while the server stalls, slows down below the stream's bitrate
// and finally cuts the connection. The stream must stall and recover, end as
// stopped, and the process's resident memory must stay flat.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audiolib_helpers.h"

namespace {

using namespace std::chrono_literals;
using audiolib_test::addon_file;
using audiolib_test::addon_names;
using Clock = std::chrono::steady_clock;

// The stream: the pitch-coded tone at 320 kb/s, so that the network side
// moves 40 kB a second (a leak per downloaded block shows sooner), without
// ID3 tag and Xing frame, so that the loop joins like a radio's frames.
constexpr int kBitrate = 320000;
constexpr double kBytesPerSecond = kBitrate / 8.0;

// Resident memory may grow by at most this much from the end of the
// warm-up to the end of the run. In that time (about 85 s) the library
// decodes some 12 MB of PCM (176 kB/s, in chunks of 8 kB) and downloads
// about 2.5 MB (40 kB/s while not stalled or slowed, in blocks of up to
// 32 kB): a leak of every decoded chunk, of every downloaded block (which
// grows it by about 2 MB here), or of the stream's buffer at each stall
// passes this bound. The allocator's own movement (the arenas of the
// stream's and the device's threads reaching their high-water mark, the
// chunk queue filling again after a stall) stays far below it: the growth
// measured is at most about 0.1 MB, idle or under full load.
constexpr long kMaxGrowthBytes = 1L << 20;

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    if (!statm) throw std::runtime_error("cannot read /proc/self/statm");
    return resident * sysconf(_SC_PAGESIZE);
}

const char* state_name(uint32_t state) {
    switch (state) {
    case BASS_ACTIVE_STOPPED:
        return "stopped";
    case BASS_ACTIVE_PLAYING:
        return "playing";
    case BASS_ACTIVE_STALLED:
        return "stalled";
    case BASS_ACTIVE_PAUSED:
        return "paused";
    default:
        return "unknown";
    }
}

// What the download callback saw.
struct Download {
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> ends{0};
};

void count_download(const void* buffer, uint32_t length, void* user) {
    auto* d = static_cast<Download*>(user);
    if (!buffer && length == 0)
        ++d->ends;
    else
        d->bytes += length;
}

class EndlessStream : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
        for (const char* name : addon_names)
            ASSERT_NE(BASS_PluginLoad(addon_file(name).c_str(), 0), 0u) << name << ": error " << BASS_ErrorGetCode();

        kavro_test::ProcessOptions encode;
        encode.argv = {KAVRO_FFMPEG, "-nostdin", "-v", "error", "-i", kavro_test::fixture("tone.wav").string(),
                       "-c:a", "libmp3lame", "-b:a", std::to_string(kBitrate / 1000) + "k", "-id3v2_version", "0",
                       "-write_xing", "0", (media_.path() / "radio.mp3").string()};
        const kavro_test::ProcessResult made = kavro_test::run_process(encode, 120s);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        server_ = std::make_unique<kavro_test::TestServer>(media_.path());
    }
    void TearDown() override {
        if (handle_) BASS_StreamFree(handle_);
    }

    // Tells the server what to do with the stream; its report.
    nlohmann::json steer(const std::string& query) {
        const auto reply = kavro_test::http_get(server_->port(), "/_endless/radio?" + query);
        if (reply.status != 200) throw std::runtime_error("steering the stream failed: " + reply.body);
        return nlohmann::json::parse(reply.body);
    }

    uint32_t state() const { return BASS_ChannelIsActive(handle_); }
    double seconds() const { return audiolib_test::seconds(handle_); }

    // One look at the stream and, every half second, at the memory.
    void sample() {
        const uint32_t now = state();
        ++seen_[now & 3];
        if (Clock::now() >= next_rss_) {
            rss_.push_back(resident_bytes());
            next_rss_ = Clock::now() + 500ms;
        }
    }
    // Samples for `length`.
    void run_for(std::chrono::milliseconds length) {
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            sample();
            std::this_thread::sleep_for(20ms);
        }
    }
    // Samples until the stream is in `wanted`, for at most `limit`.
    bool wait_state(uint32_t wanted, std::chrono::milliseconds limit = 60s) {
        const auto end = Clock::now() + limit;
        for (;;) {
            sample();
            if (state() == wanted) return true;
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    void reset_seen() { std::fill(std::begin(seen_), std::end(seen_), 0); }
    // Where the stream stands, for failure messages.
    std::string report(const Download& d) {
        return std::string(state_name(state())) + " at " + std::to_string(seconds()) + " s; server: " +
               steer("").dump() + "; downloaded " + std::to_string(d.bytes.load()) + " bytes";
    }
    std::string seen_text() const {
        std::string text;
        for (uint32_t s = 0; s < 4; ++s) text += std::string(state_name(s)) + " " + std::to_string(seen_[s]) + " ";
        return text;
    }
    double output_seconds() const {
        std::error_code missing;
        const auto size = std::filesystem::file_size(output_, missing);
        return missing ? 0.0 : static_cast<double>(size) / (4 * 44100);
    }

    kavro_test::TempDir media_{"kavro-fault-media"};
    kavro_test::TempDir out_dir_{"kavro-fault-out"};
    const std::filesystem::path output_ = out_dir_.path() / "output.raw";
    std::unique_ptr<kavro_test::TestServer> server_;
    uint32_t handle_ = 0;
    long seen_[4] = {};
    std::vector<long> rss_;
    Clock::time_point next_rss_ = Clock::now();
};

TEST_F(EndlessStream, StallsRecoversEndsStoppedAndKeepsItsMemoryFlat) {
    Download download;
    // Paced at the bitrate after a first two seconds' worth, as a radio
    // server sends.
    const std::string address = server_->url("/endless/radio.mp3?id=radio&bps=" +
                                             std::to_string(static_cast<int>(kBytesPerSecond)));
    const std::wstring wide(address.begin(), address.end());
    handle_ = BASS_StreamCreateURL(wide.c_str(), 0, BASS_UNICODE, count_download, &download);
    ASSERT_NE(handle_, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelSetAttribute(handle_, BASS_ATTRIB_VOL, 1.0f));
    ASSERT_TRUE(BASS_ChannelPlay(handle_, 0));

    // Warm-up: the buffers, the arenas and the device reach their working
    // size; the memory baseline is taken at its end.
    ASSERT_TRUE(wait_state(BASS_ACTIVE_PLAYING)) << report(download);
    run_for(25s);
    EXPECT_EQ(state(), BASS_ACTIVE_PLAYING);
    EXPECT_GT(seconds(), 2.0) << "the stream does not move";
    const long baseline = resident_bytes();
    const std::size_t warm = rss_.size();

    // The server stops sending: the stream stalls once its buffer is used,
    // stands still while nothing comes, and plays again when data flows.
    steer("stall=600");
    ASSERT_TRUE(wait_state(BASS_ACTIVE_STALLED)) << report(download);
    const double stalled_at = seconds();
    reset_seen();
    run_for(15s);
    EXPECT_EQ(seen_[BASS_ACTIVE_STALLED], seen_[0] + seen_[1] + seen_[2] + seen_[3]) << seen_text();
    EXPECT_NEAR(seconds(), stalled_at, 0.5) << "a stalled stream moved";
    steer("resume");
    ASSERT_TRUE(wait_state(BASS_ACTIVE_PLAYING)) << report(download);
    const double resumed_at = seconds();
    run_for(15s);
    EXPECT_GT(seconds(), resumed_at + 2.0) << "the stream does not move after the stall";

    // Slower than the bitrate (a quarter of it): the stream keeps running
    // dry, plays whenever a reserve has come, and recovers at full pace.
    steer("bps=" + std::to_string(static_cast<int>(kBytesPerSecond / 4)));
    ASSERT_TRUE(wait_state(BASS_ACTIVE_STALLED)) << report(download);
    const double slow_at = seconds();
    reset_seen();
    run_for(25s);
    EXPECT_GT(seen_[BASS_ACTIVE_STALLED], 0) << seen_text();
    EXPECT_GT(seen_[BASS_ACTIVE_PLAYING], 0) << seen_text();
    EXPECT_EQ(seen_[BASS_ACTIVE_STOPPED] + seen_[BASS_ACTIVE_PAUSED], 0) << seen_text();
    EXPECT_GT(seconds(), slow_at + 1.0) << "a slow stream does not move";
    steer("bps=" + std::to_string(static_cast<int>(kBytesPerSecond)));
    ASSERT_TRUE(wait_state(BASS_ACTIVE_PLAYING)) << report(download);
    const double recovered_at = seconds();
    run_for(20s);
    EXPECT_GT(seconds(), recovered_at + 2.0) << "the stream does not move after the slow stretch";
    // The tone is heard again: where the output stands now, it played
    // moments ago (a stall in that window on a loaded machine only shortens
    // the tone, the peak stays).
    const double heard_until = output_seconds();

    // The cut is the stream's end: what is buffered plays out, then the
    // stream is stopped, and the download callback hears the end once.
    EXPECT_EQ(download.ends, 0);
    steer("cut");
    ASSERT_TRUE(wait_state(BASS_ACTIVE_STOPPED)) << report(download);
    run_for(2s);
    EXPECT_EQ(state(), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(audiolib_test::wait_for([&] { return download.ends == 1; }, 10s));
    EXPECT_EQ(download.ends, 1);
    // The callback saw audio, and no more than the server sent (the
    // metadata blocks are not part of the download).
    EXPECT_GT(download.bytes.load(), 0u);
    EXPECT_LE(download.bytes.load(), steer("").at("sent").get<uint64_t>());
    EXPECT_FALSE(BASS_ChannelPlay(handle_, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

    // Memory: the highest resident size after the warm-up against the size
    // at its end.
    ASSERT_GT(rss_.size(), warm);
    const long highest = *std::max_element(rss_.begin() + static_cast<long>(warm), rss_.end());
    std::printf("resident memory: %ld kB at the end of the warm-up, %ld kB at most after it (%+ld kB), %ld kB at the "
                "end (%zu samples)\n",
                baseline / 1024, highest / 1024, (highest - baseline) / 1024, rss_.back() / 1024, rss_.size());
    EXPECT_LE(highest - baseline, kMaxGrowthBytes)
        << "resident memory grew from " << baseline << " to " << highest << " bytes";

    // Only now read the output (it is large, and reading it grows the
    // memory): the tone was heard before the cut.
    const kavro_test::Pcm pcm = kavro_test::read_s16le(output_);
    EXPECT_GT(kavro_test::peak(pcm, std::max(0.0, heard_until - 3.0), 2.5), 0.4) << "no tone before the cut";
}

// An hour of an endless stream in each format that radios send, played as
// fast as it decodes: SDL's disk driver waits for nothing, the server sends
// unpaced, so hundreds of loop joins (chained Ogg streams, ADTS and MPEG
// frames running on) and ICY metadata blocks go by in seconds. The
// stream plays on, and memory stays flat.
class EndlessAtFullSpeed : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
        for (const char* name : addon_names)
            ASSERT_NE(BASS_PluginLoad(addon_file(name).c_str(), 0), 0u) << name << ": error " << BASS_ErrorGetCode();
    }
    void TearDown() override {
        if (handle_) BASS_StreamFree(handle_);
    }
    kavro_test::TestServer server_;
    uint32_t handle_ = 0;
};

TEST_P(EndlessAtFullSpeed, PlaysAnHourWithFlatMemory) {
    // The resident size grows for the first twenty minutes or so of audio
    // (the allocator reaching its high-water mark at this pace), then stays.
    constexpr double kWarmUpSeconds = 1800, kRunSeconds = 3600;
    const std::string address = server_.url("/endless/" + std::string(GetParam()) + "?id=fast");
    handle_ = BASS_StreamCreateURL(address.c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(handle_, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(handle_, 0));

    // Plays until the stream stands at `until` seconds, for at most `limit`;
    // the highest resident size on the way.
    bool ended = false;
    const auto play_to = [&](double until, std::chrono::seconds limit) {
        long highest = 0;
        const auto end = Clock::now() + limit;
        while (audiolib_test::seconds(handle_) < until && Clock::now() < end) {
            const uint32_t state = BASS_ChannelIsActive(handle_);
            if (state != BASS_ACTIVE_PLAYING && state != BASS_ACTIVE_STALLED) ended = true;
            highest = std::max(highest, resident_bytes());
            std::this_thread::sleep_for(50ms);
        }
        return highest;
    };
    play_to(kWarmUpSeconds, 200s);
    ASSERT_GE(audiolib_test::seconds(handle_), kWarmUpSeconds) << "state " << state_name(BASS_ChannelIsActive(handle_));
    const long baseline = resident_bytes();
    const long highest = play_to(kWarmUpSeconds + kRunSeconds, 300s);
    ASSERT_GE(audiolib_test::seconds(handle_), kWarmUpSeconds + kRunSeconds)
        << "state " << state_name(BASS_ChannelIsActive(handle_));
    EXPECT_FALSE(ended) << "the stream stopped on the way";
    std::printf("resident memory: %ld kB after %.0f s of audio, %ld kB at most in the next %.0f s (%+ld kB)\n",
                baseline / 1024, kWarmUpSeconds, highest / 1024, kRunSeconds, (highest - baseline) / 1024);
    // In that hour some 630 MB of PCM are decoded and, at 128 kb/s, 58 MB
    // downloaded: a leak of one byte in forty downloaded ones grows the
    // resident size by about 1.5 MB here and fails the bound.
    EXPECT_LE(highest - baseline, kMaxGrowthBytes)
        << "resident memory grew from " << baseline << " to " << highest << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Formats, EndlessAtFullSpeed, ::testing::Values("tone.mp3", "tone.aac", "tone.ogg", "tone.opus"),
                         audiolib_test::FixtureName());

}  // namespace
