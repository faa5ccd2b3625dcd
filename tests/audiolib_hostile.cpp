// Slow, lying and hostile servers and streams, on the "no sound" device:
// playback stays alive, every call stays bounded, memory stays bounded.
#include <sys/resource.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "audiolib_helpers.h"

namespace {

using namespace audiolib_test;
using clock_type = std::chrono::steady_clock;

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init(0));
        ASSERT_TRUE(load_addons());
    }
};

// The ranges of requests that the server received for `path`, as their
// "Range" headers.
std::vector<std::string> ranges_asked(std::string_view path) {
    std::vector<std::string> found;
    for (const auto& request : nlohmann::json::parse(kavro_test::http_get(server().port(), "/_requests").body))
        if (request["path"] == path && request["headers"].contains("range"))
            found.push_back(request["headers"]["range"]);
    return found;
}

class IgnoredRanges : public Hostile, public ::testing::WithParamInterface<const char*> {};

TEST_P(IgnoredRanges, AreLearntAtTheFirstSeekAndLaterSeeksFailAtOnce) {
    uint32_t h = open(GetParam());
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 0.3; }));
    for (int attempt = 0; attempt < 3; ++attempt) {
        double before = seconds(h);
        auto start = clock_type::now();
        EXPECT_FALSE(seek_seconds(h, 20.0)) << attempt;
        int code = BASS_ErrorGetCode();
        double took = seconds_since(start);
        if (attempt == 0) {
            EXPECT_TRUE(code == BASS_ERROR_NOTAVAIL || code == BASS_ERROR_TIMEOUT) << code;
        } else {
            EXPECT_EQ(code, BASS_ERROR_NOTAVAIL) << attempt;
            EXPECT_LT(took, 1.0) << "a later seek waited for the server again";
        }
        EXPECT_NE(BASS_ChannelIsActive(h), static_cast<uint32_t>(BASS_ACTIVE_STOPPED)) << attempt;
        EXPECT_LT(seconds(h), before + took + 1.0) << "it stays where it was";
        ASSERT_TRUE(wait_for([&] { return seconds(h) > before + 0.2; })) << "and plays on";
    }
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Servers, IgnoredRanges,
                         ::testing::Values("liar/tone.mp3", "rangehang/tone.mp3", "norange/tone.mp3"),
                         FixtureName());

// The process's peak resident memory so far, in bytes.
int64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(Hostile, SeeksOnASlowServerAskForTheRangeAndLand) {
    // 128 kbit/s served at 40 kB/s: two and a half times real time.
    const std::string path = "/paced/40000/tone_long.mp3";
    uint32_t h = open(path);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h) >= 4.0; }));
    for (double step : {30.0, 5.0, -5.0, -30.0}) {
        double target = seconds(h) + step;
        auto start = clock_type::now();
        ASSERT_TRUE(seek_seconds(h, target)) << "a seek by " << step << " s: " << BASS_ErrorGetCode();
        double at = seconds(h);
        EXPECT_GE(at, target - 0.1) << step;
        EXPECT_LE(at, target + seconds_since(start) + 0.1) << step;
        EXPECT_NE(BASS_ChannelIsActive(h), static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
        ASSERT_TRUE(wait_for([&] { return seconds(h) > at + 0.3; })) << "playback goes on after a seek by " << step;
    }
    int from_the_middle = 0;
    for (const std::string& r : ranges_asked(path))
        if (r.rfind("bytes=0-", 0) != 0) ++from_the_middle;
    EXPECT_GE(from_the_middle, 3) << "each seek far enough asks for its range";
    BASS_StreamFree(h);
}

TEST_F(Hostile, MidiSeeksAnHourIntoAFileAtOnce) {
    uint32_t h = open("long_silence.mid");
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    auto start = clock_type::now();
    ASSERT_TRUE(seek_seconds(h, 3600.0)) << BASS_ErrorGetCode();
    EXPECT_LT(seconds_since(start), 6.0) << "within the bound of a seek";
    EXPECT_GE(seconds(h), 3600.0);
    EXPECT_LT(seconds(h), 3600.0 + seconds_since(start) + 0.1);
    // Back to the notes at the start, and on again.
    ASSERT_TRUE(seek_seconds(h, 2.0));
    EXPECT_GE(seconds(h), 2.0);
    ASSERT_TRUE(seek_seconds(h, 7000.0));
    EXPECT_GE(seconds(h), 7000.0);
    BASS_StreamFree(h);
}

TEST_F(Hostile, FreeDuringAMidiSeekLeavesNoWorkBehind) {
    uint32_t h = open("long_silence.mid");
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::thread seeker([&] { seek_seconds(h, 7100.0); });
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(BASS_StreamFree(h));
    seeker.join();
    std::this_thread::sleep_for(300ms);
    double before = cpu_seconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpu_seconds() - before, 0.2) << "the freed stream still works";
}

struct Bounded {
    const char* path;
    int open_code;  // 0: opens, then plays what it can and stops
};

class BoundedMemory : public Hostile, public ::testing::WithParamInterface<Bounded> {};

TEST_P(BoundedMemory, WhateverTheStreamClaims) {
    const int64_t before = peak_rss();
    uint32_t h = open(GetParam().path);
    if (GetParam().open_code) {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), GetParam().open_code);
    } else {
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        // It plays its real audio, then stops at the packet that never ends.
        EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 20s));
        BASS_StreamFree(h);
    }
    // A stream holds at most a packet's bound (8 MB) and about a second of
    // decoded audio; FFmpeg's own buffers come on top.
    EXPECT_LT(peak_rss() - before, int64_t{48} << 20);
}

INSTANTIATE_TEST_SUITE_P(Streams, BoundedMemory,
                         ::testing::Values(Bounded{"endlesspacket/tone.ogg", 0},
                                           Bounded{"wavhead/1/2/16", BASS_ERROR_FILEFORM},
                                           Bounded{"wavhead/3/2/16", BASS_ERROR_FILEFORM},
                                           Bounded{"wavhead/44100/65535/16", BASS_ERROR_FILEFORM}),
                         [](const auto& info) { return test_name(info.param.path); });

TEST_F(Hostile, AnEndlessPacketInAPlaylistPieceIsBoundedToo) {
    kavro_test::TempDir dir("kavro-audiolib-hls");
    std::ofstream(dir.path() / "endless.m3u8") << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                                                  "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n"
                                               << url("endlesspacket/tone.ogg") << "\n#EXT-X-ENDLIST\n";
    kavro_test::TestServer playlists(dir.path());
    const int64_t before = peak_rss();
    uint32_t h = BASS_StreamCreateURL(playlists.url("endless.m3u8").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 20s));
    BASS_StreamFree(h);
    EXPECT_LT(peak_rss() - before, int64_t{48} << 20);
}

class HlsPieces : public Hostile, public ::testing::WithParamInterface<const char*> {};

TEST_P(HlsPieces, PlayThroughToTheirEnd) {
    uint32_t h = open(GetParam());
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 20s));
    EXPECT_GT(seconds(h), 3.9) << "the four pieces of a second each";
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Playlists, HlsPieces, ::testing::Values("hls_opus.m3u8", "hls_mp3.m3u8"), FixtureName());

}  // namespace
