// Where a save writes: only ever a regular file that may be written, reached
// through any symbolic links; the text of a target that could not be read as
// JSON is kept beside it; a folder that refuses new files still lets an
// existing writable file be saved in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "config/config.h"
#include "config/detail.h"
#include "config_support.h"

namespace {

using config::Config;
using config::Value;
using namespace config_test;

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// ---- a target that is not a regular file is left as it is

enum class Kind { device, fifo, folder };

struct NodeCase {
    const char* name;
    Kind kind;
    bool through_link;  // config.json is a symbolic link to the node
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class ConfigSaveNode : public ::testing::TestWithParam<NodeCase> {
protected:
    Sandbox sandbox;
};

TEST_P(ConfigSaveNode, FailsNamingItAndLeavesItAlone) {
    const NodeCase& c = GetParam();
    const fs::path node = c.through_link ? sandbox.root / "node" : sandbox.user_file();
    fs::create_directories(sandbox.user_file().parent_path());
    switch (c.kind) {
        case Kind::device:
            // The numbers of /dev/zero.
            if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0) {
                GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
            }
            break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0); break;
        case Kind::folder: fs::create_directories(node / "inside"); break;
    }
    if (c.through_link) fs::create_symlink(node, sandbox.user_file());
    struct stat before {};
    ASSERT_EQ(::lstat(node.c_str(), &before), 0);

    Config store("Kavro", sandbox.options());
    try {
        store.set("volume", 1.0);
        FAIL() << "the save did not fail";
    } catch (const fs::filesystem_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(node.string()), std::string::npos) << what;
        const char* kind = c.kind == Kind::device ? "a character device" : c.kind == Kind::fifo ? "a FIFO" : "a folder";
        EXPECT_NE(what.find(kind), std::string::npos) << what;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (c.kind == Kind::folder) {
        EXPECT_EQ(entries_in(node), 1u);
    }
    if (c.through_link) {
        EXPECT_TRUE(fs::is_symlink(sandbox.user_file()));
    }
    // Nothing was made beside it: neither a temporary file nor a kept copy.
    EXPECT_EQ(entries_in(sandbox.user_file().parent_path()), 1u);
    EXPECT_EQ(entries_in(sandbox.root), c.through_link ? 3u : 2u);  // home, xdg and the node
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigSaveNode,
                         ::testing::Values(NodeCase{"device", Kind::device, false},
                                           NodeCase{"link_to_device", Kind::device, true},
                                           NodeCase{"fifo", Kind::fifo, false},
                                           NodeCase{"link_to_fifo", Kind::fifo, true},
                                           NodeCase{"folder", Kind::folder, false},
                                           NodeCase{"link_to_folder", Kind::folder, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- permissions

class ConfigSavePermissions : public ::testing::Test {
protected:
    Sandbox sandbox;
    fs::path folder() const { return sandbox.user_file().parent_path(); }
};

// A file its owner may not write is not replaced, not even by the superuser.
TEST_F(ConfigSavePermissions, ReadOnlyFileInWritableFolderFails) {
    write_file(sandbox.user_file(), R"({"volume": 0.5})");
    fs::permissions(sandbox.user_file(), fs::perms(0400));
    Config store("Kavro", sandbox.options());
    EXPECT_EQ(store["volume"], Value(0.5));
    EXPECT_THROW(store.set("volume", 0.8), fs::filesystem_error);
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.5})");
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0400u);
    EXPECT_EQ(entries_in(folder()), 1u);
}

// The cases of a folder that refuses new files run in a child process that
// meets the permission checks (see run_with_permission_checks): the exit
// status tells how the save went.
enum : int { saved = 0, failed = 1 };

int save_volume(const Sandbox& sandbox, double volume) {
    Config store("Kavro", sandbox.options());
    try {
        store.set("volume", volume);
    } catch (const fs::filesystem_error&) {
        return failed;
    }
    return saved;
}

TEST_F(ConfigSavePermissions, ReadOnlyFolderWithWritableFileIsWrittenInPlace) {
    write_file(sandbox.user_file(), R"({"volume": 0.5, "k": 1})");
    fs::permissions(sandbox.user_file(), fs::perms(0644));
    const Identity before = identity(sandbox.user_file());
    fs::permissions(folder(), fs::perms(0500));
    EXPECT_EQ(run_with_permission_checks([&] { return save_volume(sandbox, 0.8); }), saved);
    fs::permissions(folder(), fs::perms(0700));
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.8, "k": 1})");
    EXPECT_EQ(identity(sandbox.user_file()).inode, before.inode);
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0600u);
    EXPECT_EQ(entries_in(folder()), 1u);
}

TEST_F(ConfigSavePermissions, ReadOnlyFolderWithReadOnlyFileFails) {
    write_file(sandbox.user_file(), R"({"volume": 0.5})");
    fs::permissions(sandbox.user_file(), fs::perms(0400));
    fs::permissions(folder(), fs::perms(0500));
    EXPECT_EQ(run_with_permission_checks([&] { return save_volume(sandbox, 0.8); }), failed);
    fs::permissions(folder(), fs::perms(0700));
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.5})");
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0400u);
}

TEST_F(ConfigSavePermissions, ReadOnlyFolderWithoutTheFileFails) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms(0500));
    EXPECT_EQ(run_with_permission_checks([&] { return save_volume(sandbox, 0.8); }), failed);
    fs::permissions(folder(), fs::perms(0700));
    EXPECT_EQ(entries_in(folder()), 0u);
}

// Where the old text of a skipped file cannot be kept, it is not replaced.
TEST_F(ConfigSavePermissions, ReadOnlyFolderWithInvalidFileKeepsIt) {
    write_file(sandbox.user_file(), "volume = 0.5");
    fs::permissions(folder(), fs::perms(0500));
    EXPECT_EQ(run_with_permission_checks([&] { return save_volume(sandbox, 1.0); }), failed);
    fs::permissions(folder(), fs::perms(0700));
    EXPECT_EQ(read_file(sandbox.user_file()), "volume = 0.5");
    EXPECT_EQ(entries_in(folder()), 1u);
}

// A file that cannot be read cannot have its text kept, so it is not
// replaced either.
TEST_F(ConfigSavePermissions, UnreadableFileIsNotReplaced) {
    write_file(sandbox.user_file(), R"({"volume": 0.5})");
    fs::permissions(sandbox.user_file(), fs::perms(0200));
    EXPECT_EQ(run_with_permission_checks([&] { return save_volume(sandbox, 1.0); }), failed);
    EXPECT_EQ(permission_bits(sandbox.user_file()), 0200u);
    fs::permissions(sandbox.user_file(), fs::perms(0600));
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.5})");
    EXPECT_EQ(entries_in(folder()), 1u);
}

// ---- the kept text of a skipped target

class ConfigKeptText : public ::testing::Test {
protected:
    Sandbox sandbox;
};

// Only the first save that replaces the skipped file keeps its text; later
// saves replace the program's own text as usual.
TEST_F(ConfigKeptText, OnlyTheFirstReplacingSaveKeeps) {
    write_file(sandbox.user_file(), "{\"volume\": 0.5,}");
    Config store("Kavro", sandbox.options());
    ::testing::internal::CaptureStderr();
    store.set("volume", 0.6);
    store.set("volume", 0.7);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    const fs::path kept = sandbox.user_file().string() + ".bad";
    EXPECT_EQ(logged, "Kavro: the preferences file " + sandbox.user_file().string() +
                          " did not hold valid JSON; its old text is kept in " + kept.string() + "\n");
    EXPECT_EQ(read_file(kept), "{\"volume\": 0.5,}");
    EXPECT_EQ(permission_bits(kept), 0600u);
    EXPECT_EQ(read_file(sandbox.user_file()), R"({"volume": 0.7})");
}

// Through a symbolic link the text is kept beside the file the link leads
// to, and the link stays.
TEST_F(ConfigKeptText, BesideTheFileALinkLeadsTo) {
    const fs::path real = sandbox.root / "elsewhere" / "prefs.json";
    write_file(real, "not json");
    fs::create_directories(sandbox.user_file().parent_path());
    fs::create_symlink(real, sandbox.user_file());
    Config store("Kavro", sandbox.options());
    ::testing::internal::CaptureStderr();
    store.set("volume", 1.0);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find(real.string() + ".bad"), std::string::npos) << logged;
    EXPECT_EQ(read_file(real.string() + ".bad"), "not json");
    EXPECT_EQ(read_file(real), R"({"volume": 1.0})");
    EXPECT_TRUE(fs::is_symlink(sandbox.user_file()));
}

// A file that another program fixed before the save is left alone by it.
TEST_F(ConfigKeptText, NothingIsKeptWhenTheTextIsAlreadyTheSame) {
    write_file(sandbox.user_file(), "not json");
    Config store("Kavro", sandbox.options());
    write_file(sandbox.user_file(), R"({"volume": 1.0})");
    store.set("volume", 1.0);
    EXPECT_FALSE(fs::exists(sandbox.user_file().string() + ".bad"));
}

}  // namespace
