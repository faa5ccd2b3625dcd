// The extractor object in its helper process.
#include "youtube_dl/youtube_dl.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "youtube_dl/helper_parts.h"

extern char** environ;

namespace youtube_dl {

namespace {

// The helper ships beside the executable.
constexpr const char* helper_name = "ydl_helper.py";

// The descriptors the helper reads requests from and writes answers to.
constexpr int helper_request_fd = 3;
constexpr int helper_answer_fd = 4;

[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A copy of `fd` numbered 5 or above, so that moving it to 3 or 4 in the
// child cannot overwrite another descriptor the child still needs.
int high_copy(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
    if (copy < 0) {
        throw_errno("cannot start the youtube-dl helper");
    }
    return copy;
}

}  // namespace

struct YoutubeDL::Helper {
    pid_t pid = -1;
    int requests = -1;  // our end: requests to the helper
    int answers = -1;   // our end: answers from the helper
    std::string buffer;
    std::optional<std::string> ended;  // why the helper is gone
    long reported_pid = 0;
    std::uint64_t object = 0;

    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    ~Helper()
    {
        close_pipes();
        if (pid > 0) {
            // An idle helper ends on the end of its requests; SIGTERM makes
            // sure that none is left behind whatever it was doing.
            ::kill(pid, SIGTERM);
            reap();
        }
    }

    void close_pipes()
    {
        if (requests >= 0) {
            ::close(requests);
            requests = -1;
        }
        if (answers >= 0) {
            ::close(answers);
            answers = -1;
        }
    }

    // Waits for the helper to end and returns how it ended.
    std::string reap()
    {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        pid = -1;
        if (r < 0) {
            return "its end could not be observed";
        }
        if (WIFEXITED(status)) {
            return "exit status " + std::to_string(WEXITSTATUS(status));
        }
        if (WIFSIGNALED(status)) {
            return std::string("signal ") + std::to_string(WTERMSIG(status)) + ", " +
                   ::strsignal(WTERMSIG(status));
        }
        return "status " + std::to_string(status);
    }

    void start()
    {
        const Installation found = installed ? *installed : find_installation();
        const std::filesystem::path& program = found.program;
        const std::vector<std::string>& interpreter = found.interpreter;
        const std::filesystem::path script = platform::program_dir() / helper_name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(script, ec)) {
            throw std::runtime_error("the youtube-dl helper is missing: " + script.string());
        }

        int request_pipe[2];
        int answer_pipe[2];
        if (::pipe2(request_pipe, O_CLOEXEC) != 0) {
            throw_errno("cannot start the youtube-dl helper");
        }
        requests = request_pipe[1];
        const int child_requests = request_pipe[0];
        if (::pipe2(answer_pipe, O_CLOEXEC) != 0) {
            ::close(child_requests);
            throw_errno("cannot start the youtube-dl helper");
        }
        answers = answer_pipe[0];
        const int child_answers = answer_pipe[1];

        int high_requests = -1;
        int high_answers = -1;
        int rc = 0;
        try {
            high_requests = high_copy(child_requests);
            high_answers = high_copy(child_answers);
        } catch (...) {
            for (int fd : {child_requests, child_answers, high_requests}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            throw;
        }
        ::close(child_requests);
        ::close(child_answers);

        std::vector<std::string> args = interpreter;
        args.push_back(script.string());
        args.push_back(std::to_string(helper_request_fd));
        args.push_back(std::to_string(helper_answer_fd));
        args.push_back(program.string());
        if (const auto cache = detail::pattern_cache_file(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"))) {
            args.push_back(cache->string());
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        // The helper inherits the error stream and standard output as they
        // are now; its standard input is empty, since nothing is asked of
        // the user.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, high_requests, helper_request_fd);
        posix_spawn_file_actions_adddup2(&actions, high_answers, helper_answer_fd);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t no_signals;
        sigemptyset(&no_signals);
        posix_spawnattr_setsigmask(&attributes, &no_signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

        rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(high_requests);
        ::close(high_answers);
        if (rc != 0) {
            pid = -1;
            throw std::runtime_error("cannot start " + interpreter.front() +
                                     " (named on the first line of " + program.string() +
                                     ") for the youtube-dl helper: " + std::strerror(rc));
        }
    }

    // Sends one request line and returns the answer's fields.
    nlohmann::json exchange(const std::string& request)
    {
        if (ended) {
            throw std::runtime_error(*ended);
        }
        // When the helper has gone, a last answer of its own may still be
        // waiting in the pipe; it is read either way.
        detail::write_all(requests, request + "\n");
        const std::optional<std::string> line = detail::read_line(answers, buffer);
        if (!line) {
            close_pipes();
            ended = "youtube-dl helper ended unexpectedly (" + reap() + ")";
            throw std::runtime_error(*ended);
        }
        nlohmann::json answer = nlohmann::json::parse(*line, nullptr, false);
        if (!answer.is_object() || !answer.contains("ok")) {
            throw std::runtime_error("youtube-dl helper gave an answer that is not understood: " +
                                     *line);
        }
        if (answer["ok"] != true) {
            const std::string kind = answer.value("error", "");
            const std::string message = answer.value("message", "");
            if (kind == "DownloadError") {
                throw DownloadError(message);
            }
            if (kind == "missing") {
                throw std::runtime_error(message);
            }
            throw ExtractorError(message);
        }
        reported_pid = answer.value("pid", 0L);
        object = answer.value("object", std::uint64_t{0});
        return answer;
    }
};

YoutubeDL::YoutubeDL(const nlohmann::json& params) : helper_(std::make_unique<Helper>())
{
    helper_->start();
    const nlohmann::json request = {{"op", "create"}, {"params", params}};
    helper_->exchange(request.dump());
}

YoutubeDL::~YoutubeDL() = default;

nlohmann::json YoutubeDL::extract_info(const std::string& url, bool download, bool process)
{
    std::string request = R"({"op": "extract_info", "download": )";
    request += download ? "true" : "false";
    request += R"(, "process": )";
    request += process ? "true" : "false";
    request += R"(, "url": )" + detail::json_string(url) + "}";
    nlohmann::json answer = helper_->exchange(request);
    return std::move(answer["info"]);
}

long YoutubeDL::helper_pid() const
{
    return helper_->reported_pid;
}

std::uint64_t YoutubeDL::object_id() const
{
    return helper_->object;
}

}  // namespace youtube_dl
