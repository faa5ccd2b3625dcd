// Loading the audio library and its add-ons from a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "support/test_server.h"
#include "tests/standin/control.h"

namespace fs = std::filesystem;

namespace {

const fs::path standin_dir = KAVRO_STANDIN_DIR;
const fs::path incomplete_dir = KAVRO_STANDIN_INCOMPLETE_DIR;
const std::vector<std::string> addons = {
    "libbassopus.so", "libbass_aac.so", "libbass_alac.so", "libbassflac.so", "libbassmidi.so",
};

// A fresh folder for one test, removed afterwards.
class Folder {
public:
    explicit Folder(const std::string& name) : dir_("kavro-player-" + name) {}
    const fs::path& path() const { return dir_.path(); }

    // The stand-in's files, but for `skip`; `garbage` holds text instead.
    void fill(const std::string& skip, const std::string& garbage) const {
        fs::copy_file(standin_dir / "libbass.so", path() / "libbass.so");
        for (const std::string& addon : addons) {
            if (addon == skip) continue;
            if (addon == garbage) {
                std::ofstream text(path() / addon);
                for (int line = 0; line < 8; ++line) text << "this is no library, only some text in its place\n";
            } else {
                fs::copy_file(standin_dir / addon, path() / addon);
            }
        }
    }

private:
    kavro_test::TempDir dir_;
};

std::string load_failure(const fs::path& dir) {
    try {
        audio::load(dir);
    } catch (const audio::LoadError& e) {
        return e.what();
    }
    return "(loaded)";
}

void expect_unloaded() { EXPECT_THROW(audio::set_config(BASS_CONFIG_DEV_DEFAULT, 1), std::logic_error); }

// Runs first in a process that runs them all: nothing is loaded yet.
TEST(AudioLoad, CallsBeforeLoadingFail) {
    expect_unloaded();
    EXPECT_THROW(audio::Output(0, 44100, 0), std::logic_error);
    EXPECT_THROW(audio::URLStream("http://localhost/", 0, 0), std::logic_error);
}

TEST(AudioLoad, MissingLibraryFailsWithTheSystemsText) {
    const Folder empty("empty");
    EXPECT_EQ(load_failure(empty.path()),
              (empty.path() / "libbass.so").string() + ": cannot open shared object file: No such file or directory");
    expect_unloaded();
}

TEST(AudioLoad, MissingCallFailsWithTheSystemsText) {
    EXPECT_EQ(load_failure(incomplete_dir),
              (incomplete_dir / "libbass.so").string() + ": undefined symbol: BASS_ErrorGetCode");
    expect_unloaded();
}

TEST(AudioLoad, MissingAddOnFailsBeforeAnyRegistration) {
    const Folder folder("no-flac");
    folder.fill("libbassflac.so", "");
    const standin::Control control = standin::open(folder.path());
    EXPECT_EQ(load_failure(folder.path()), (folder.path() / "libbassflac.so").string() +
                                               ": cannot open shared object file: No such file or directory");
    EXPECT_TRUE(control.log().empty());
    expect_unloaded();
}

TEST(AudioLoad, BrokenAddOnFailsWithTheSystemsText) {
    const Folder folder("broken-aac");
    folder.fill("", "libbass_aac.so");
    const standin::Control control = standin::open(folder.path());
    EXPECT_EQ(load_failure(folder.path()), (folder.path() / "libbass_aac.so").string() + ": invalid ELF header");
    EXPECT_TRUE(control.log().empty());
    expect_unloaded();
}

TEST(AudioLoad, AddOnWithAnUnresolvedFunctionFailsWithTheSystemsText) {
    // The library resolves an add-on's symbols when it loads it, so the
    // check does too: such a file fails the load instead of going missing.
    const Folder folder("unresolved-flac");
    folder.fill("libbassflac.so", "");
    fs::copy_file(standin_dir / "libunresolved_addon.so", folder.path() / "libbassflac.so");
    const standin::Control control = standin::open(folder.path());
    EXPECT_EQ(load_failure(folder.path()),
              (folder.path() / "libbassflac.so").string() + ": undefined symbol: kavro_standin_missing_function");
    EXPECT_TRUE(control.log().empty());
    expect_unloaded();
}

// Runs last in a process that runs them all: it loads for good.
TEST(AudioLoad, RegistersEachAddOnByItsPathAndIgnoresTheAnswer) {
    const standin::Control control = standin::open(standin_dir);
    control.reset();
    control.fail("BASS_PluginLoad", BASS_ERROR_FILEFORM);
    ASSERT_NO_THROW(audio::load(standin_dir));
    std::vector<std::string> expected;
    for (const std::string& addon : addons) {
        expected.push_back("BASS_PluginLoad(" + (standin_dir / addon).string() + ", 0)");
    }
    EXPECT_EQ(control.log(), expected);

    // Loading again changes nothing, wherever it points.
    control.reset();
    const Folder empty("again");
    EXPECT_NO_THROW(audio::load(empty.path()));
    EXPECT_TRUE(control.log().empty());

    audio::set_config(BASS_CONFIG_DEV_DEFAULT, 1);
    EXPECT_EQ(control.log(), std::vector<std::string>{"BASS_SetConfig(36, 1)"});
}

TEST(AudioLoad, DefaultFolderIsBesideTheProgram) {
    EXPECT_EQ(audio::default_library_dir(), fs::read_symlink("/proc/self/exe").parent_path() / "sound_lib/lib/x64");
}

}  // namespace
