// The unit sound's initialisation against the recording stand-in library.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "platform/platform.h"
#include "sound.h"
#include "tests/standin/control.h"

namespace {

const std::filesystem::path standin_dir = KAVRO_STANDIN_DIR;
using Log = std::vector<std::string>;

// Runs first in a process that runs them all: nothing is loaded yet.
TEST(SoundInit, MissingLibraryEndsItBeforeTheOutput) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("kavro-player-init-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    sound::title = "kept";
    try {
        sound::init(empty);
        ADD_FAILURE() << "no failure";
    } catch (const audio::LoadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (empty / "libbass.so").string() + ": cannot open shared object file: No such file or directory");
    }
    std::filesystem::remove_all(empty);
    EXPECT_FALSE(sound::out);
    EXPECT_EQ(sound::title, "kept");
    EXPECT_TRUE(sound::audio_matchlist.empty());
    sound::title.reset();
}

TEST(SoundInit, LoadsCreatesTheOutputResetsAndBuildsTheTable) {
    const standin::Control control = standin::open(standin_dir);
    control.reset();
    platform::set_os_name("Linux");
    sound::init(standin_dir);
    const std::string dir = standin_dir.string();
    EXPECT_EQ(control.log(), (Log{"BASS_PluginLoad(" + dir + "/libbassopus.so, 0)",
                                  "BASS_PluginLoad(" + dir + "/libbass_aac.so, 0)",
                                  "BASS_PluginLoad(" + dir + "/libbass_alac.so, 0)",
                                  "BASS_PluginLoad(" + dir + "/libbassflac.so, 0)",
                                  "BASS_PluginLoad(" + dir + "/libbassmidi.so, 0)",
                                  "BASS_SetConfig(36, 1)",
                                  "BASS_Init(1, 44100, 0, null, null)"}));
    ASSERT_TRUE(sound::out);
    EXPECT_EQ(sound::out->device, 1);
    EXPECT_FALSE(sound::player);
    EXPECT_FALSE(sound::ydl);
    EXPECT_FALSE(sound::title);
    EXPECT_FALSE(sound::audio_matchlist.empty());

    // A second run of the initialisation puts every value back to none.
    sound::player = std::make_unique<audio::URLStream>("http://h/a.mp3", 0, 0);
    sound::title = "Some title";
    control.reset();
    sound::init(standin_dir);
    EXPECT_EQ(control.log(), (Log{"BASS_SetConfig(36, 1)", "BASS_Init(1, 44100, 0, null, null)"}));
    EXPECT_FALSE(sound::player);
    EXPECT_FALSE(sound::title);
    platform::set_os_name(std::nullopt);
}

// youtube-dl is looked up after the output is created and before the table
// is built; a missing one ends the initialisation, a found one is kept.
TEST(SoundInit, LooksUpYoutubeDlAfterTheOutputAndBeforeTheTable) {
    const standin::Control control = standin::open(standin_dir);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("kavro-player-init-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    platform::set_os_name("Linux");

    ::setenv("PATH", empty.c_str(), 1);
    control.reset();
    sound::audio_matchlist.clear();
    sound::title = "kept";
    youtube_dl::installed.reset();
    try {
        sound::init(standin_dir);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "yt-dlp is not installed: no yt-dlp or youtube-dl program on PATH");
    }
    ::setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(control.log().back(), "BASS_Init(1, 44100, 0, null, null)");
    EXPECT_TRUE(sound::out);
    EXPECT_FALSE(youtube_dl::installed);
    EXPECT_EQ(sound::title, "kept");
    EXPECT_TRUE(sound::audio_matchlist.empty());

    // With the PATH of the test's own, the system's yt-dlp is found.
    sound::init(standin_dir);
    ASSERT_TRUE(youtube_dl::installed);
    EXPECT_EQ(youtube_dl::installed->program.filename(), "yt-dlp");
    ASSERT_FALSE(youtube_dl::installed->interpreter.empty());
    EXPECT_EQ(::access(youtube_dl::installed->interpreter.front().c_str(), X_OK), 0);
    EXPECT_FALSE(sound::ydl) << "the helper starts with the first media page only";
    EXPECT_FALSE(sound::title);
    EXPECT_FALSE(sound::audio_matchlist.empty());
    platform::set_os_name(std::nullopt);
}

TEST(SoundInit, InitFailureEndsItAndLeavesOutUnset) {
    const standin::Control control = standin::open(standin_dir);
    control.reset();
    control.fail("BASS_Init", BASS_ERROR_DRIVER);
    platform::set_os_name("Darwin");
    sound::out.reset();
    sound::title = "kept";
    sound::audio_matchlist.clear();
    try {
        sound::init(standin_dir);
        ADD_FAILURE() << "no failure";
    } catch (const audio::BassError& e) {
        EXPECT_STREQ(e.what(), "3, can't find a free/valid driver");
        EXPECT_EQ(e.code, 3);
    }
    const Log log = control.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Log(log.end() - 3, log.end()),
              (Log{"BASS_SetConfig(36, 1)", "BASS_Init(-1, 44100, 0, null, null)", "BASS_ErrorGetCode()"}));
    EXPECT_FALSE(sound::out);
    EXPECT_EQ(sound::title, "kept");
    EXPECT_TRUE(sound::audio_matchlist.empty());
    sound::title.reset();
    platform::set_os_name(std::nullopt);
}

}  // namespace
