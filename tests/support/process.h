// Child processes for tests: start a program with a chosen environment and
// working folder, capture its standard output and error, wait with a time
// limit. Header-only; POSIX (Linux).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace kavro_test {

struct ProcessOptions {
    std::vector<std::string> argv;            // argv[0] is looked up in PATH unless it has a '/'
    std::map<std::string, std::string> env;   // set on top of this process's environment
    std::vector<std::string> unset_env;       // removed from the environment
    std::filesystem::path cwd;                // empty: this process's working folder
    std::string stdin_data;                   // written to the child's stdin, then closed
};

struct ProcessResult {
    int exit_code = -1;      // the exit status; -1 when ended by a signal
    int signal = 0;          // the signal that ended it, 0 if it exited
    bool timed_out = false;  // wait() ran out of time and killed it
    std::string out;         // everything it wrote to stdout
    std::string err;         // everything it wrote to stderr
};

namespace detail {

inline std::string find_in_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string_view list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        // An empty entry stands for the working folder.
        const std::filesystem::path dir = end > start ? list.substr(start, end - start) : ".";
        const std::string candidate = (dir / name).string();
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == list.size()) break;
        start = end + 1;
    }
    throw std::runtime_error("program not found in PATH: " + name);
}

inline void set_cloexec_nonblock(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace detail

// A running child. Its output is read in the background, so it never blocks
// on a full pipe. The destructor kills (SIGKILL) and reaps it if it still runs.
class Process {
public:
    explicit Process(const ProcessOptions& options) { start(options); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    ~Process() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        stop_reader();
        if (pidfd_ >= 0) ::close(pidfd_);
    }

    pid_t pid() const { return pid_; }

    // True while the child has not ended (reaps it when it has).
    bool running() {
        if (reaped_) return false;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            record(status);
            return false;
        }
        return true;
    }

    void signal(int sig) {
        if (!reaped_) ::kill(pid_, sig);
    }

    // Waits for the child to end; on time-out kills it (SIGKILL) and marks
    // the result timed_out. Returns its status and all of its output.
    ProcessResult wait(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        bool timed_out = false;
        while (running()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                ::kill(pid_, SIGKILL);
                int status = 0;
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                record(status);
                break;
            }
            if (pidfd_ >= 0) {
                pollfd p{pidfd_, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    std::min<long long>(left.count(), 5)));
            }
        }
        // Output still in the pipes arrives shortly; a grandchild that keeps
        // them open must not hold us up for long.
        {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::seconds(2), [&] { return reader_done_; });
        }
        stop_reader();
        ProcessResult r;
        r.exit_code = exit_code_;
        r.signal = term_signal_;
        r.timed_out = timed_out;
        std::lock_guard lock(mutex_);
        r.out = out_;
        r.err = err_;
        return r;
    }

    std::string out_so_far() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err_so_far() {
        std::lock_guard lock(mutex_);
        return err_;
    }

private:
    void start(const ProcessOptions& options) {
        if (options.argv.empty()) throw std::invalid_argument("Process: empty argv");
        // Everything the child needs is prepared before fork: between fork
        // and exec only async-signal-safe calls are allowed.
        const std::string program = detail::find_in_path(options.argv[0]);
        std::vector<std::string> args = options.argv;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> env;
        for (char** e = environ; e && *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq == std::string::npos) continue;
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& name : options.unset_env) env.erase(name);
        for (const auto& [k, v] : options.env) env[k] = v;
        std::vector<std::string> env_strings;
        for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string cwd = options.cwd.string();

        int out_pipe[2], err_pipe[2], in_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
            ::pipe2(in_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            ::dup2(in_pipe[0], 0);
            ::dup2(out_pipe[1], 1);
            ::dup2(err_pipe[1], 2);
            ::close_range(3, ~0U, 0);
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
                const char msg[] = "process.h: cannot enter the working folder\n";
                [[maybe_unused]] auto n = ::write(2, msg, sizeof msg - 1);
                ::_exit(127);
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            const char msg[] = "process.h: exec failed\n";
            [[maybe_unused]] auto n = ::write(2, msg, sizeof msg - 1);
            ::_exit(127);
        }
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
        detail::set_cloexec_nonblock(out_fd_);
        detail::set_cloexec_nonblock(err_fd_);
        in_fd_ = in_pipe[1];
        if (options.stdin_data.empty()) {
            ::close(in_fd_);
            in_fd_ = -1;
        } else {
            detail::set_cloexec_nonblock(in_fd_);
            stdin_data_ = options.stdin_data;
        }
        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        stop_read_ = stop[0];
        stop_write_ = stop[1];
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        reader_ = std::thread([this] { read_loop(); });
    }

    void read_loop() {
        std::size_t in_pos = 0;
        char buf[65536];
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            pollfd fds[4];
            int n = 0;
            int out_i = -1, err_i = -1, in_i = -1;
            fds[n] = {stop_read_, POLLIN, 0};
            ++n;
            if (out_fd_ >= 0) { fds[n] = {out_fd_, POLLIN, 0}; out_i = n++; }
            if (err_fd_ >= 0) { fds[n] = {err_fd_, POLLIN, 0}; err_i = n++; }
            if (in_fd_ >= 0) { fds[n] = {in_fd_, POLLOUT, 0}; in_i = n++; }
            if (::poll(fds, n, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) break;
            auto drain = [&](int& fd, std::string& into) {
                for (;;) {
                    ssize_t r = ::read(fd, buf, sizeof buf);
                    if (r > 0) {
                        std::lock_guard lock(mutex_);
                        into.append(buf, static_cast<std::size_t>(r));
                        continue;
                    }
                    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
                    ::close(fd);
                    fd = -1;
                    return;
                }
            };
            if (out_i >= 0 && fds[out_i].revents) drain(out_fd_, out_);
            if (err_i >= 0 && fds[err_i].revents) drain(err_fd_, err_);
            if (in_i >= 0 && fds[in_i].revents) {
                ssize_t w = (fds[in_i].revents & POLLOUT)
                    ? ::write(in_fd_, stdin_data_.data() + in_pos, stdin_data_.size() - in_pos)
                    : -1;
                if (w > 0) in_pos += static_cast<std::size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_pos >= stdin_data_.size()) {
                    ::close(in_fd_);
                    in_fd_ = -1;
                }
            }
        }
        std::lock_guard lock(mutex_);
        reader_done_ = true;
        cv_.notify_all();
    }

    void stop_reader() {
        if (reader_.joinable()) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(stop_write_, &c, 1);
            reader_.join();
        }
        for (int* fd : {&out_fd_, &err_fd_, &in_fd_, &stop_read_, &stop_write_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    void record(int status) {
        reaped_ = true;
        if (WIFEXITED(status)) {
            exit_code_ = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            term_signal_ = WTERMSIG(status);
        }
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
    int term_signal_ = 0;
    int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
    int stop_read_ = -1, stop_write_ = -1;
    std::string stdin_data_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool reader_done_ = false;
    std::string out_, err_;
};

// Runs a program to its end (or kills it after `timeout`).
inline ProcessResult run_process(const ProcessOptions& options,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    Process p(options);
    return p.wait(timeout);
}

}  // namespace kavro_test
