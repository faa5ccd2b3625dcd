// Slow, lying and hostile servers and streams, on the "no sound" device:
// playback stays alive, every call stays bounded, memory stays bounded.
#include <fstream>
#include <string>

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
[[maybe_unused]] std::vector<std::string> ranges_asked(std::string_view path) {
    auto log = kavro_test::http_get(server().port(), "/_requests").body;
    std::vector<std::string> found;
    std::string key = "\"path\": \"" + std::string(path) + "\"";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        size_t end = log.find('}', at);
        size_t r = log.find("\"range\": \"", at);
        if (r != std::string::npos && r < end) {
            r += 10;
            found.push_back(log.substr(r, log.find('"', r) - r));
        }
    }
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

}  // namespace
