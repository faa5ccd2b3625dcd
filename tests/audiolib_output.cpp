// What is really heard: the system's default output (device 1) on SDL's disk
// driver, which writes the output to a file as 16-bit stereo at 44100 Hz.
#include <cstdlib>
#include <limits>
#include <filesystem>

#include "audiolib_helpers.h"

namespace {

using namespace audiolib_test;
using kavro_test::Pcm;

// The output file of this process; SDL reads its name when the device opens.
const std::filesystem::path& output_file() {
    static kavro_test::TempDir dir("kavro-audiolib-out");
    static std::filesystem::path file = dir.path() / "output.raw";
    return file;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_file().c_str(), 1);
        ASSERT_TRUE(init(1)) << "error " << BASS_ErrorGetCode();
        ASSERT_TRUE(load_addons());
        // The file is one timeline for the process: this test's part starts here.
        start_ = output_bytes() / 4;
    }
    void TearDown() override {
        if (h_) BASS_StreamFree(h_);
    }
    uint32_t stream(std::string_view path, uint32_t offset = 0) {
        h_ = open(path, nullptr, nullptr, offset);
        EXPECT_NE(h_, 0u) << path << ": error " << BASS_ErrorGetCode();
        return h_;
    }
    // Plays until the stream stands at `until` seconds, then pauses; returns
    // where it was paused.
    double play_until(double until) {
        EXPECT_TRUE(BASS_ChannelPlay(h_, 0));
        EXPECT_TRUE(wait_for([&] { return seconds(h_) >= until; }));
        EXPECT_TRUE(BASS_ChannelPause(h_));
        return seconds(h_);
    }
    static size_t output_bytes() {
        std::error_code ec;
        auto n = std::filesystem::file_size(output_file(), ec);
        return ec ? 0 : static_cast<size_t>(n);
    }
    // This test's part of the output, once the device has written it out:
    // the device goes on writing (silence) in real time, and once a tenth of
    // a second more is in the file, so is everything mixed before.
    Pcm heard() {
        const size_t written = output_bytes();
        EXPECT_TRUE(wait_for([&] { return output_bytes() >= written + 4 * 4410; }));
        Pcm all = kavro_test::read_s16le(output_file());
        Pcm pcm;
        size_t from = std::min(start_, all.frames()) * 2;
        pcm.samples.assign(all.samples.begin() + static_cast<long>(from), all.samples.end());
        return pcm;
    }
    static double onset(const Pcm& pcm) {
        auto t = kavro_test::first_nonsilent_seconds(pcm);
        EXPECT_TRUE(t.has_value()) << "nothing was heard";
        return t.value_or(0.0);
    }
    static double last_sound(const Pcm& pcm) {
        for (size_t f = pcm.frames(); f-- > 0;)
            if (std::abs(pcm.samples[2 * f]) > 328 || std::abs(pcm.samples[2 * f + 1]) > 328)
                return static_cast<double>(f) / pcm.rate;
        return 0.0;
    }
    uint32_t h_ = 0;
    size_t start_ = 0;
};

class Heard : public Output, public ::testing::WithParamInterface<const char*> {};

TEST_P(Heard, IsTheToneFromItsStart) {
    ASSERT_NE(stream(GetParam()), 0u);
    play_until(1.5);
    Pcm pcm = heard();
    double t0 = onset(pcm);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, t0 + 0.4, 0.2), 0);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, t0 + 1.3, 0.1), 1);
    EXPECT_NEAR(kavro_test::rms(pcm, t0 + 0.2, 0.5), 0.354, 0.05);
}

TEST_P(Heard, HasThePitchOfTheSeekTarget) {
    ASSERT_NE(stream(GetParam()), 0u);
    play_until(0.5);
    ASSERT_TRUE(seek_seconds(h_, 12.1));
    play_until(12.6);
    Pcm pcm = heard();
    double t0 = onset(pcm);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, t0 + 0.2, 0.2), 0);
    double end = last_sound(pcm);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, end - 0.35, 0.2), 12);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Heard,
                         ::testing::Values("tone.mp3", "tone.mp2", "tone.ogg", "tone.wav", "tone.aiff", "tone.opus",
                                           "tone.webm", "tone.aac", "tone.m4a", "tone_alac.m4a", "tone.flac",
                                           "tone_flac.ogg"),
                         FixtureName());

TEST_F(Output, DownmixesAndResamplesOtherFormats) {
    for (const char* path : {"mono22050.mp3", "surround51.wav"}) {
        start_ = output_bytes() / 4;
        ASSERT_NE(stream(path), 0u);
        play_until(1.5);
        Pcm pcm = heard();
        double t0 = onset(pcm);
        EXPECT_EQ(kavro_test::tone_second_at(pcm, t0 + 0.4, 0.2), 0) << path;
        EXPECT_EQ(kavro_test::tone_second_at(pcm, t0 + 1.3, 0.1), 1) << path;
        BASS_StreamFree(h_);
        h_ = 0;
    }
}

TEST_F(Output, RendersMidiFiles) {
    ASSERT_NE(stream("notes.mid"), 0u);
    play_until(1.2);
    Pcm pcm = heard();
    double t0 = onset(pcm);
    EXPECT_GT(kavro_test::rms(pcm, t0 + 0.1, 1.0), 0.002);
    // The first note is C4.
    EXPECT_NEAR(kavro_test::dominant_frequency(pcm, t0 + 0.1, 0.3, 150, 300), 261.6, 4);
}

TEST_F(Output, SeekBackBeforeTheStartRestarts) {
    ASSERT_NE(stream("tone.mp3"), 0u);
    ASSERT_TRUE(seek_seconds(h_, 3.0));
    play_until(3.6);
    ASSERT_TRUE(BASS_ChannelSetPosition(h_, BASS_ChannelSeconds2Bytes(h_, seconds(h_) - 5.0), BASS_POS_BYTE));
    play_until(0.6);
    Pcm pcm = heard();
    EXPECT_EQ(kavro_test::tone_second_at(pcm, onset(pcm) + 0.2, 0.2), 3);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, last_sound(pcm) - 0.3, 0.2), 0);
}

TEST_F(Output, StartsAtTheOffset) {
    // 128 kb/s: 160000 bytes are 10 seconds.
    ASSERT_NE(stream("tone.mp3", 160000), 0u);
    play_until(0.6);
    Pcm pcm = heard();
    EXPECT_EQ(kavro_test::tone_second_at(pcm, onset(pcm) + 0.3, 0.2), 10);
}

TEST_F(Output, IsSilentWhilePaused) {
    ASSERT_NE(stream("tone.wav"), 0u);
    double paused_at = play_until(0.4);
    std::this_thread::sleep_for(800ms);
    play_until(1.0);
    Pcm pcm = heard();
    double t0 = onset(pcm);
    // The first quiet stretch after the sound starts is the pause.
    auto profile = kavro_test::rms_profile(pcm, 0.01);
    size_t i = static_cast<size_t>(t0 / 0.01) + 1;
    while (i < profile.size() && profile[i] > 0.01) ++i;
    double quiet_from = i * 0.01;
    auto back = kavro_test::first_nonsilent_seconds(pcm, 0.01, quiet_from);
    ASSERT_TRUE(back.has_value()) << "playback did not resume";
    EXPECT_GT(*back - quiet_from, 0.3);
    EXPECT_LT(kavro_test::peak(pcm, quiet_from + 0.02, *back - quiet_from - 0.04), 0.01);
    // It resumes where it stood: still the first second of the tone.
    ASSERT_LT(paused_at, 0.85);
    EXPECT_EQ(kavro_test::tone_second_at(pcm, *back + 0.02, 0.1), 0);
    // What was heard before the pause is what the position said.
    EXPECT_NEAR(quiet_from - t0, paused_at, 0.05);
}

struct Level {
    float volume;
    double rms;  // expected; 0: silent
};

class Volume : public Output, public ::testing::WithParamInterface<Level> {};

TEST_P(Volume, SetsTheLevel) {
    ASSERT_NE(stream("tone.wav"), 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h_, BASS_ATTRIB_VOL, GetParam().volume));
    play_until(0.8);
    Pcm pcm = heard();
    if (GetParam().rms == 0) {
        EXPECT_GT(pcm.seconds(), 0.5);
        EXPECT_FALSE(kavro_test::first_nonsilent_frame(pcm, 0.001).has_value());
        return;
    }
    double t0 = onset(pcm);
    EXPECT_NEAR(kavro_test::rms(pcm, t0 + 0.1, 0.5), GetParam().rms, 0.03);
    if (GetParam().volume > 2) {
        EXPECT_GT(kavro_test::peak(pcm, t0 + 0.1, 0.5), 0.99) << "clipped";
    }
    // However loud, the tone stays centred on zero: clipping is symmetric,
    // and no sample is made of a gain that is not a number.
    double sum = 0;
    size_t a = static_cast<size_t>((t0 + 0.1) * pcm.rate), b = static_cast<size_t>((t0 + 0.6) * pcm.rate);
    for (size_t f = a; f < b && f < pcm.frames(); ++f) sum += pcm.samples[2 * f] + pcm.samples[2 * f + 1];
    EXPECT_LT(std::abs(sum / (2.0 * static_cast<double>(b - a)) / 32768.0), 0.01) << "a DC offset";
}

// A sine of amplitude 0.5 has an RMS of 0.354; at volume 2 it just reaches
// full scale (0.707); at volume 3 it clips, which leaves an RMS of about
// 0.84; at 100 and above it is a square wave of full scale.
INSTANTIATE_TEST_SUITE_P(Levels, Volume,
                         ::testing::Values(Level{0.0f, 0}, Level{-1.0f, 0}, Level{0.25f, 0.0884}, Level{0.5f, 0.177},
                                           Level{1.0f, 0.354}, Level{1.5f, 0.530}, Level{3.0f, 0.838},
                                           Level{2.0f, 0.707}, Level{100.0f, 0.995},
                                           Level{std::numeric_limits<float>::max(), 0.995},
                                           Level{std::numeric_limits<float>::infinity(), 0.995}),
                         [](const auto& info) { return "level" + std::to_string(info.index); });

TEST_F(Output, ChangesTheVolumeWithoutAClick) {
    ASSERT_NE(stream("tone.wav"), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h_, 0));
    ASSERT_TRUE(wait_for([&] { return seconds(h_) >= 0.5; }));
    ASSERT_TRUE(BASS_ChannelSetAttribute(h_, BASS_ATTRIB_VOL, 0.1f));
    ASSERT_TRUE(wait_for([&] { return seconds(h_) >= 0.9; }));
    ASSERT_TRUE(BASS_ChannelSetAttribute(h_, BASS_ATTRIB_VOL, 1.0f));
    play_until(1.4);
    Pcm pcm = heard();
    double t0 = onset(pcm);
    double end = last_sound(pcm);
    EXPECT_NEAR(kavro_test::rms(pcm, t0 + 0.1, 0.3), 0.354, 0.03);
    // Somewhere between the changes the level is a tenth.
    double lowest = 1;
    for (double t = t0 + 0.4; t < end - 0.1; t += 0.05) lowest = std::min(lowest, kavro_test::rms(pcm, t, 0.05));
    EXPECT_NEAR(lowest, 0.0354, 0.01);
    // A 200 Hz tone at half scale moves at most about 0.015 of full scale
    // between samples; a jump in level would move much more.
    size_t a = static_cast<size_t>((t0 + 0.05) * pcm.rate), b = static_cast<size_t>((end - 0.05) * pcm.rate);
    int biggest = 0;
    for (size_t f = a + 1; f < b; ++f)
        biggest = std::max(biggest, std::abs(pcm.samples[2 * f] - pcm.samples[2 * f - 2]));
    EXPECT_LT(biggest / 32768.0, 0.03);
}

}  // namespace
