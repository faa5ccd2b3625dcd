// The error codes that the library's calls document, provoked one by one on
// the "no sound" device. Codes reached elsewhere: the opening's in
// audiolib_open.cpp (Fails), the handle error of every call and the pause's
// in audiolib_channel.cpp, a free's time-out and the callback's refusals in
// audiolib_threads.cpp, the device and initialisation codes in
// audiolib_noaddons.cpp.
#include <cmath>
#include <functional>

#include "audiolib_helpers.h"

namespace {

using namespace audiolib_test;

struct Case {
    const char* name;
    int code;
    // Makes the call (and what it needs first); true when the call failed.
    std::function<bool()> call;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

uint32_t must_open(const char* path) {
    uint32_t h = open(path);
    EXPECT_NE(h, 0u) << path << ": " << BASS_ErrorGetCode();
    return h;
}

std::string fake_addon(const char* name) { return std::string(KAVRO_FAKE_ADDON_DIR) + "/" + name; }

const Case cases[] = {
    {"SetConfig_UnknownOption", BASS_ERROR_ILLTYPE, [] { return !BASS_SetConfig(99, 1); }},
    {"Init_Again", BASS_ERROR_ALREADY, [] { return !BASS_Init(1, 44100, 0, nullptr, nullptr); }},
    {"Play_EndedAndNotSeekable", BASS_ERROR_ENDED,
     [] {
         uint32_t h = must_open("nolength/short.mp3");
         BASS_ChannelPlay(h, 0);
         EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
         return !BASS_ChannelPlay(h, 0);
     }},
    {"Pause_Stopped", BASS_ERROR_NOPLAY, [] { return !BASS_ChannelPause(must_open("short.mp3")); }},
    {"GetPosition_UnknownMode", BASS_ERROR_ILLTYPE,
     [] { return BASS_ChannelGetPosition(must_open("short.mp3"), 1) == static_cast<uint64_t>(-1); }},
    {"SetPosition_UnknownMode", BASS_ERROR_ILLTYPE,
     [] { return !BASS_ChannelSetPosition(must_open("short.mp3"), 0, 1); }},
    {"SetPosition_NotSeekable", BASS_ERROR_NOTAVAIL,
     [] { return !seek_seconds(must_open("norange/short.mp3"), 1.0); }},
    {"SetPosition_ServerRefusesTheRange", BASS_ERROR_NOTAVAIL,
     [] { return !seek_seconds(must_open("fickle/tone.mp3"), 6.0); }},  // its range gets 503
    {"SetPosition_PastTheEnd", BASS_ERROR_POSITION,
     [] { return !seek_seconds(must_open("short.mp3"), 10.0); }},
    {"SetPosition_ServerStallsPastTheBound", BASS_ERROR_TIMEOUT,
     [] { return !seek_seconds(must_open("fickle/tone.mp3"), 14.0); }},  // its range stalls for 7 s
    {"Seconds2Bytes_NoBytePosition", BASS_ERROR_ILLPARAM,
     [] {
         return BASS_ChannelSeconds2Bytes(must_open("short.mp3"), INFINITY) == static_cast<uint64_t>(-1);
     }},
    {"PluginLoad_NotAnAddOn", BASS_ERROR_FILEFORM,
     [] { return !BASS_PluginLoad(fake_addon("libkavro_fake_addon_no_entry.so").c_str(), 0); }},
    {"PluginLoad_OtherVersion", BASS_ERROR_VERSION,
     [] { return !BASS_PluginLoad(fake_addon("libkavro_fake_addon_old_version.so").c_str(), 0); }},
    {"PluginLoad_ShortTable", BASS_ERROR_VERSION,
     [] { return !BASS_PluginLoad(fake_addon("libkavro_fake_addon_short_table.so").c_str(), 0); }},
};

class Errors : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(init(0));
        ASSERT_TRUE(load_addons());
    }
};

TEST_P(Errors, CallFailsWithItsDocumentedCode) {
    EXPECT_TRUE(GetParam().call()) << "the call succeeded";
    EXPECT_EQ(BASS_ErrorGetCode(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Calls, Errors, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorsAfterRefusal, AStreamWhoseSeekWasRefusedPlaysOnWhereItWas) {
    ASSERT_TRUE(init(0));
    uint32_t h = must_open("fickle/tone.mp3");
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h) > 0.3; }));
    for (double target : {6.0, 14.0}) {  // refused, then stalled past the bound
        double before = seconds(h);
        EXPECT_FALSE(seek_seconds(h, target));
        EXPECT_NE(BASS_ChannelIsActive(h), static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
        EXPECT_LT(seconds(h), before + 8.0) << "it stays near where it was";
        ASSERT_TRUE(wait_for([&] { return seconds(h) > before + 0.3; })) << "and plays on";
    }
    BASS_StreamFree(h);
}

}  // namespace
