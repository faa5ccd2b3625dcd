// The core library alone: what it does before BASS_Init, which devices it
// takes, and that every add-on's format fails until the add-on is
// registered: with the codec error where the core reads the file but has no
// decoder, as not a file format it reads where it knows nothing of the file.
#include "audiolib_helpers.h"

namespace {

using namespace audiolib_test;

// Declared first: it must run before anything initialises the library.
TEST(CoreBeforeInit, StreamsFailWithInit) {
    std::string address = url("short.mp3");
    EXPECT_EQ(BASS_StreamCreateURL(address.c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST(CoreInit, RefusesABadRateAndAMissingDriver) {
    EXPECT_FALSE(BASS_Init(0, 100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FREQ);
    std::string driver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "kavro-no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
}

TEST(CoreInit, RefusesWrongDevicesThenInitialisesOnce) {
    // SDL's disk driver (set by the test's environment) has one device, 2.
    for (int device : {-2, 3, 99}) {
        EXPECT_FALSE(BASS_Init(device, 44100, 0, nullptr, nullptr)) << device;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE) << device;
    }
    ASSERT_TRUE(init(0));
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

class Core : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init(0)); }
};

class AddOnFormat : public Core, public ::testing::WithParamInterface<const char*> {};

TEST_P(AddOnFormat, FailsWithCodecWithoutItsAddOn) {
    EXPECT_EQ(open(GetParam()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AddOnFormat,
                         ::testing::Values("short.opus", "short.webm", "short.aac", "short.m4a",
                                           "short_alac.m4a", "short.flac", "short_flac.ogg", "surround51.flac"),
                         FixtureName());

TEST_F(Core, MidiFailsAsAnUnknownFormatWithoutItsAddOn) {
    EXPECT_EQ(open("notes.mid"), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

class CoreFormat : public Core, public ::testing::WithParamInterface<const char*> {};

TEST_P(CoreFormat, OpensWithoutAddOns) {
    uint32_t h = open(GetParam());
    EXPECT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CoreFormat,
                         ::testing::Values("short.mp3", "short.mp2", "short.ogg", "short.wav", "short.aiff"),
                         FixtureName());

}  // namespace
