#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "config/detail.h"

namespace config::detail {

void (*before_rename_hook)(const std::filesystem::path& temporary) = nullptr;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Names both the path that was asked for and the file its links lead to,
// when they differ.
[[noreturn]] void fail(const std::string& what, const fs::path& path, const fs::path& target, int error) {
    if (path == target) fail(what, path, error);
    throw fs::filesystem_error(what, path, target, std::error_code(error, std::generic_category()));
}

// The file that `path` finally names once symbolic links are followed; a
// link is kept and the file it points to replaced.
fs::path follow_links(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
        if (hops == 40) fail("cannot save the preferences file", path, ELOOP);
        const fs::path link = fs::read_symlink(current);
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Removes the temporary file when the save stops before the rename.
struct Temporary {
    std::string path;
    int fd = -1;
    bool renamed = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!renamed && !path.empty()) ::unlink(path.c_str());
    }
};

void write_all(int fd, const std::string& text, const fs::path& target) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            fail("cannot write the preferences file", target, errno);
        }
        written += static_cast<std::size_t>(done);
    }
}

// Makes a rename in `folder` durable; a folder that cannot be synced still
// holds the new file.
void sync_folder(const fs::path& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Writes `text` to a hidden temporary file beside `target`, flushed to disk
// with the bits 0600, and renames it over `target`: a save that stops at
// any moment leaves either the old file or the new one. Returns 0, or,
// having changed nothing, the errno of the failed creation when no file can
// be created in the folder.
int write_beside(const fs::path& target, const std::string& text) {
    const fs::path folder = target.parent_path();
    Temporary temporary;
    // A hidden name beside the target. (Built by appending: GCC 12 warns
    // wrongly about `"." + name` at -O3.)
    std::string leaf(1, '.');
    leaf += target.filename().string();
    leaf += ".XXXXXX";
    std::string name = (folder / leaf).string();
    temporary.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (temporary.fd < 0) return errno;
    temporary.path = name;

    write_all(temporary.fd, text, target);
    if (::fsync(temporary.fd) != 0) fail("cannot write the preferences file", target, errno);
    if (::fchmod(temporary.fd, 0600) != 0) fail("cannot set the preferences file's permissions", target, errno);
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0) fail("cannot write the preferences file", target, errno);

    if (before_rename_hook) before_rename_hook(temporary.path);
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        fail("cannot replace the preferences file", target, errno);
    }
    temporary.renamed = true;
    sync_folder(folder);
    return 0;
}

// Truncates the existing regular file `target` and writes `text` into it,
// then sets the bits 0600. Used only when no file can be made beside it.
void write_in_place(const fs::path& target, const std::string& text) {
    // O_NONBLOCK and O_NOFOLLOW: whatever took the file's place since it was
    // looked at is neither waited on nor followed, and is refused below.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) fail("cannot write the preferences file", target, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot write the preferences file", target, errno);
    if (!S_ISREG(info.st_mode)) fail("cannot write the preferences file", target, EEXIST);
    if (::ftruncate(fd, 0) != 0) fail("cannot write the preferences file", target, errno);
    write_all(fd, text, target);
    if (::fsync(fd) != 0) fail("cannot write the preferences file", target, errno);
    if (::fchmod(fd, 0600) != 0) fail("cannot set the preferences file's permissions", target, errno);
}

}  // namespace

fs::path checked_target(const fs::path& path) {
    const fs::path target = follow_links(path);
    if (target.filename().empty()) fail("cannot save the preferences file", path, ENOENT);
    struct stat info {};
    // Anything but a missing entry is looked at here; other failures (a
    // parent that is a plain file, say) show when the folder is made.
    if (::lstat(target.c_str(), &info) != 0) return target;
    if (!S_ISREG(info.st_mode)) {
        fail(std::string("cannot save the preferences file: it is ") + kind_of(info.st_mode) +
                 ", which is left as it is",
             path, target, S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
    }
    // The write in place would fail on a file that its owner may not write,
    // so replacing it fails too. The owner's bit is looked at directly,
    // because the superuser's access passes every check.
    if ((info.st_mode & S_IWUSR) == 0) {
        fail("cannot save the preferences file: its permission bits do not let its owner write it", path, target,
             EACCES);
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail("cannot save the preferences file: it is not writable", path, target, errno);
    }
    return target;
}

void replace_file(const fs::path& path, const std::string& text) {
    const fs::path target = checked_target(path);
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder);
        if (!fs::is_directory(folder)) fail("cannot create the preferences folder", folder, ENOTDIR);
    }
    const int error = write_beside(target, text);
    if (error == 0) return;
    // A folder that may not be written to: an existing file that may be
    // written (checked above) is written in place instead.
    struct stat info {};
    if ((error != EACCES && error != EPERM) || ::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fail("cannot create a file beside the preferences file", target, error);
    }
    write_in_place(target, text);
}

std::optional<fs::path> keep_old_text(const fs::path& path, const std::optional<std::string>& old_text) {
    const fs::path target = checked_target(path);
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return std::nullopt;  // nothing there to keep
    if (!old_text) {
        fail("cannot save the preferences file: it cannot be read, so its text could not be kept", path, target,
             EACCES);
    }
    if (old_text->empty()) return std::nullopt;
    fs::path kept = target;
    kept += ".bad";
    if (const int error = write_beside(kept, *old_text); error != 0) {
        fail("cannot keep the old text of the preferences file beside it", kept, error);
    }
    return kept;
}

}  // namespace config::detail
