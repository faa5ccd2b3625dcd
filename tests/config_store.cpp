// The preferences store: file list, reading, get and assignment, saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "config_support.h"

namespace {

using config::Config;
using config::Options;
using config::Value;
using namespace config_test;

class ConfigStore : public ::testing::Test {
protected:
    Sandbox sandbox;
};

TEST_F(ConfigStore, FileListAndUserFolder) {
    ::setenv("KAVRO_CONFIG_FILE", "/a.json::b/c.json", 1);
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store.user_config_dir(), (sandbox.xdg / "Kavro").string());
    EXPECT_EQ(store.files(), (std::vector<std::string>{sandbox.site_file().string(), sandbox.user_file().string(),
                                                      "/a.json", "", "b/c.json"}));
}

TEST_F(ConfigStore, UserFolderFallsBackToHome) {
    ::unsetenv("XDG_CONFIG_HOME");
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store.user_config_dir(), (sandbox.home / ".config" / "Kavro").string());
    EXPECT_EQ(store.files().back(), (sandbox.home / ".config" / "Kavro" / "config.json").string());
}

TEST_F(ConfigStore, EmptyHomeGivesTheRootsConfigFolder) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "", 1);
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store.user_config_dir(), "/.config/Kavro");
    EXPECT_EQ(store.files().back(), "/.config/Kavro/config.json");
    ::setenv("HOME", (sandbox.home.string() + "/").c_str(), 1);
    EXPECT_EQ(Config("Kavro", sandbox.options()).user_config_dir(), (sandbox.home / ".config" / "Kavro").string());
}

TEST_F(ConfigStore, EnvironmentVariableIsNamedAfterTheStore) {
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("MYAPP_CONFIG_FILE", "x.json", 1);
    Config store("MyApp", sandbox.options());
    EXPECT_EQ(store.user_config_dir(), "MyApp");
    EXPECT_EQ(store.files(),
              (std::vector<std::string>{(sandbox.site / "MyApp" / "config.json").string(), "MyApp/config.json", "x.json"}));
    ::unsetenv("MYAPP_CONFIG_FILE");
}

TEST_F(ConfigStore, GetGivesStoredValueOrDefault) {
    write_file(sandbox.user_file(), R"({"volume": null, "n": 3, "s": "x"})");
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store.get("volume", 1.0), Value(nullptr));  // present, so null and not the default
    EXPECT_EQ(store.get("n", 1.0), Value(3));
    EXPECT_EQ(store.get("s", 1.0), Value("x"));
    EXPECT_EQ(store.get("missing", 1.0), Value(1.0));
    EXPECT_EQ(store["n"], Value(3));
}

TEST_F(ConfigStore, ReadingAnAbsentKeyNamesIt) {
    Config store("Kavro", sandbox.options());
    try {
        (void)store["volume"];
        FAIL() << "no failure";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("\"volume\""), std::string::npos) << e.what();
    }
}

TEST_F(ConfigStore, ReadingWritesNothing) {
    write_file(sandbox.site_file(), "{\n  \"a\": 1\n}\n");
    ::setenv("KAVRO_CONFIG_FILE", (sandbox.root / "missing" / "c.json").c_str(), 1);
    age(sandbox.site_file());
    const Identity before = identity(sandbox.site_file());
    {
        Config store("Kavro", sandbox.options());
        EXPECT_EQ(store["a"], Value(1));
    }
    EXPECT_EQ(identity(sandbox.site_file()), before);
    EXPECT_FALSE(fs::exists(sandbox.xdg));
    EXPECT_FALSE(fs::exists(sandbox.root / "missing"));
}

TEST_F(ConfigStore, EveryAssignmentSavesAndKeysKeepTheirPlace) {
    Config store("Kavro", sandbox.options());
    store.set("b", 1);
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"b": 1})");
    store.set("a", "x");
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"b": 1, "a": "x"})");
    store.set("b", 0.5);
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"b": 0.5, "a": "x"})");
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0600u);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.xdg / "Kavro"), fs::directory_iterator()), 1);
}

TEST_F(ConfigStore, WithoutAutosaveOnlyAnExplicitSaveWrites) {
    Options opts = sandbox.options();
    opts.autosave = false;
    Config store("Kavro", opts);
    store.set("volume", 0.5);
    EXPECT_FALSE(fs::exists(sandbox.user_file()));
    store.save();
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.5})");
}

TEST_F(ConfigStore, UnchangedTextIsNotWritten) {
    write_file(sandbox.user_file(), R"({"volume": 0.5})");
    fs::permissions(sandbox.user_file(), fs::perms(0644));
    age(sandbox.user_file());
    const Identity before = identity(sandbox.user_file());
    Config store("Kavro", sandbox.options());
    store.set("volume", 0.5);
    store.save();
    EXPECT_EQ(identity(sandbox.user_file()), before);
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0644u);
}

TEST_F(ConfigStore, ChangedTextReplacesTheFileWithBits0600) {
    write_file(sandbox.user_file(), R"({"volume": 0.5})");
    fs::permissions(sandbox.user_file(), fs::perms(0664));
    Config store("Kavro", sandbox.options());
    store.set("volume", 0.6);
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.6})");
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0600u);
}

TEST_F(ConfigStore, FailedSaveKeepsTheValueAndPropagates) {
    write_file(sandbox.xdg, "a plain file where the folder should be");
    Config store("Kavro", sandbox.options());
    EXPECT_THROW(store.set("volume", 0.3), fs::filesystem_error);
    EXPECT_EQ(store["volume"], Value(0.3));
    EXPECT_THROW(store.save(), fs::filesystem_error);
}

TEST_F(ConfigStore, EmptyTargetPathCannotBeSaved) {
    ::setenv("KAVRO_CONFIG_FILE", "", 1);
    Config store("Kavro", sandbox.options());
    EXPECT_THROW(store.set("volume", 1.0), fs::filesystem_error);
}

TEST_F(ConfigStore, TargetThatIsAFolderCannotBeSaved) {
    fs::create_directories(sandbox.user_file());
    Config store("Kavro", sandbox.options());
    EXPECT_THROW(store.set("volume", 1.0), fs::filesystem_error);
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.xdg / "Kavro"), fs::directory_iterator()), 1);
}

TEST_F(ConfigStore, SymbolicLinkIsKeptAndItsFileReplaced) {
    const fs::path real = sandbox.root / "elsewhere" / "prefs.json";
    write_file(real, R"({"volume": 0.2, "k": 1})");
    fs::create_directories(sandbox.user_file().parent_path());
    fs::create_symlink("../../elsewhere/prefs.json", sandbox.user_file());
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store["k"], Value(1));
    store.set("volume", 0.4);
    EXPECT_TRUE(fs::is_symlink(sandbox.user_file()));
    EXPECT_EQ(read_file(real), R"({"volume": 0.4, "k": 1})");
    EXPECT_EQ(permission_bits(real), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigStore, DanglingSymbolicLinkGetsItsFile) {
    const fs::path real = sandbox.root / "later" / "prefs.json";
    fs::create_directories(sandbox.user_file().parent_path());
    fs::create_symlink(real, sandbox.user_file());
    Config store("Kavro", sandbox.options());
    store.set("volume", 1.0);
    EXPECT_TRUE(fs::is_symlink(sandbox.user_file()));
    EXPECT_EQ(read_file(real), R"({"volume": 1.0})");
}

TEST_F(ConfigStore, SymbolicLinkLoopFails) {
    fs::create_directories(sandbox.user_file().parent_path());
    fs::create_symlink("config.json", sandbox.user_file());
    Config store("Kavro", sandbox.options());
    EXPECT_THROW(store.set("volume", 1.0), fs::filesystem_error);
}

TEST_F(ConfigStore, UnreadableEntriesAreSkipped) {
    fs::create_directories(sandbox.site_file());  // a folder: cannot be read as a file
    const fs::path fifo = sandbox.root / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // must not stall the reading
    write_file(sandbox.root / "last.json", R"({"b": 2})");
    write_file(sandbox.user_file(), R"({"a": 1})");
    ::setenv("KAVRO_CONFIG_FILE", (fifo.string() + ":" + (sandbox.root / "last.json").string()).c_str(), 1);
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(config::to_text(store.contents()), R"({"a": 1, "b": 2})");
}

TEST_F(ConfigStore, LaterFilesOverrideEarlierOnesInPlace) {
    write_file(sandbox.site_file(), R"({"a": 1, "b": 1, "c": {"x": 1}})");
    write_file(sandbox.user_file(), R"({"c": {"y": 2}, "d": 2, "a": 2})");
    write_file(sandbox.root / "env.json", R"({"b": 3})");
    ::setenv("KAVRO_CONFIG_FILE", (sandbox.root / "env.json").c_str(), 1);
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(config::to_text(store.contents()), R"({"a": 2, "b": 3, "c": {"y": 2}, "d": 2})");
}

}  // namespace
