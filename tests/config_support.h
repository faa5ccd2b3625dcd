// Helpers for the preferences tests: a sandbox of temporary folders that HOME
// and XDG_CONFIG_HOME point into, and small file helpers.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "support/test_server.h"

namespace config_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline mode_t permission_bits(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return info.st_mode & 07777;
}

// What shows whether a file was rewritten: its inode and modification time.
struct Identity {
    ino_t inode = 0;
    timespec mtime{};
    bool operator==(const Identity& other) const {
        return inode == other.inode && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

inline Identity identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return Identity{info.st_ino, info.st_mtim};
}

// Sets the modification time well into the past, so that a rewrite shows
// even within the file system's time resolution.
inline void age(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

// A fresh temporary folder holding home/, xdg/ (the user configuration
// folder) and site/ (standing in for /etc); HOME and XDG_CONFIG_HOME point
// into it and KAVRO_CONFIG_FILE is unset, so nothing outside is touched.
struct Sandbox {
    kavro_test::TempDir dir{"kavro-prefs"};
    fs::path root, home, xdg, site;

    Sandbox() {
        root = fs::canonical(dir.path());
        home = root / "home";
        xdg = root / "xdg";
        site = root / "site";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        ::unsetenv("KAVRO_CONFIG_FILE");
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path user_file() const { return xdg / "Kavro" / "config.json"; }
    fs::path site_file() const { return site / "Kavro" / "config.json"; }

    // A store that saves on every change, not at exit, with site/ as its
    // site-wide folder.
    config::Options options() const {
        return config::Options{.autosave = true, .save_at_exit = false, .site_root = site};
    }
};

// Runs `body` in a child process that meets the file permission checks even
// when the tests run as root: before `body` runs, the child drops the
// capabilities that let the superuser pass them (overriding access bits,
// reading and searching any folder, acting as any file's owner). Returns the
// child's exit status: body's result, or 90 when the capabilities could not
// be dropped, 91 when the child still passes a permission check.
template <typename Body>
int run_with_permission_checks(Body body) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) ::_exit(90);
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        data[0].effective &= ~mask;
        data[0].permitted &= ~mask;
        data[0].inheritable &= ~mask;
        if (::syscall(SYS_capset, &header, data) != 0) ::_exit(90);
        // A folder that its owner may not write must now refuse a new file.
        const char* base = std::getenv("TMPDIR");
        std::string probe = std::string(base && *base ? base : "/tmp") + "/kavro-probe-XXXXXX";
        if (!::mkdtemp(probe.data())) ::_exit(90);
        ::chmod(probe.c_str(), 0500);
        const std::string inside = probe + "/x";
        const int fd = ::open(inside.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(inside.c_str());
        }
        ::rmdir(probe.c_str());
        if (fd >= 0) ::_exit(91);
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) throw std::runtime_error("cannot wait for the child");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace config_test
