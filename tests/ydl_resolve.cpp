// Media-page resolution with the real yt-dlp against the local test server.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sound.h"
#include "support/test_server.h"

namespace {

class Resolve : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound::ydl.reset();
        sound::title.reset();
    }
    void TearDown() override
    {
        sound::ydl.reset();
        sound::title.reset();
    }
    kavro_test::TestServer server;
};

// Points the error stream at a file while it lives; a helper started
// meanwhile keeps that file as its error stream.
class ErrorStreamToFile {
public:
    explicit ErrorStreamToFile(const std::filesystem::path& file)
    {
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ErrorStreamToFile()
    {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Resolve, ADirectAudioLinkYieldsItsAddressAndATitle)
{
    const std::string url = server.url("/tone.mp3");
    EXPECT_EQ(sound::ydl_url(url), url);
    EXPECT_EQ(sound::title, "tone");
    EXPECT_NE(sound::ydl, nullptr);
}

TEST_F(Resolve, APageWithoutMediaFailsWithTheDownloadErrorAndLogsIt)
{
    kavro_test::TempDir dir("kavro-ydl-log");
    const std::filesystem::path log = dir.path() / "errors.log";
    const std::string url = server.url("/page.html");
    sound::title = "kept";
    std::string text;
    {
        ErrorStreamToFile redirect(log);
        try {
            sound::ydl_url(url);
            ADD_FAILURE() << "no failure";
        } catch (const youtube_dl::DownloadError& e) {
            text = e.what();
        }
    }
    EXPECT_EQ(text.rfind("ERROR: ", 0), 0u) << text;
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_EQ(sound::title, "kept");
    // The same text and a line break are in the error stream, which the
    // helper took over when it started.
    const std::string logged = read_text(log);
    EXPECT_NE(("\n" + logged).find("\n" + text + "\n"), std::string::npos) << logged;

    // An HTTP failure is a download error as well; the object made by the
    // first call stays.
    const youtube_dl::YoutubeDL* const object = sound::ydl.get();
    EXPECT_THROW(sound::ydl_url(server.url("/status/404")), youtube_dl::DownloadError);
    EXPECT_EQ(sound::ydl.get(), object);
}

long parent_of(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (name) state ppid ...: the name may hold blanks; read after ")".
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

TEST_F(Resolve, ASecondCallReusesTheHelperAndTheObject)
{
    EXPECT_EQ(sound::ydl_url(server.url("/tone.mp3")), server.url("/tone.mp3"));
    const youtube_dl::YoutubeDL* const object = sound::ydl.get();
    const long pid = sound::ydl->helper_pid();
    const std::uint64_t id = sound::ydl->object_id();
    EXPECT_EQ(parent_of(pid), static_cast<long>(::getpid()));

    EXPECT_EQ(sound::ydl_url(server.url("/short.ogg")), server.url("/short.ogg"));
    EXPECT_EQ(sound::title, "short");
    EXPECT_EQ(sound::ydl.get(), object);
    EXPECT_EQ(sound::ydl->helper_pid(), pid);
    EXPECT_EQ(sound::ydl->object_id(), id);
}

// Each helper reads the cache of compiled patterns that an earlier one
// wrote; a damaged cache is replaced and resolution goes on as before.
TEST_F(Resolve, HelpersShareThePatternCacheAndSurviveADamagedOne)
{
    kavro_test::TempDir dir("kavro-ydl-cache");
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string kept = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    const std::filesystem::path cache = dir.path() / "Kavro" / "ydl-patterns";
    const std::string url = server.url("/tone.mp3");

    EXPECT_EQ(sound::ydl_url(url), url);
    sound::ydl.reset();
    ASSERT_TRUE(std::filesystem::is_regular_file(cache));
    const auto written = std::filesystem::last_write_time(cache);
    EXPECT_GT(std::filesystem::file_size(cache), 100000u);  // a couple of thousand patterns

    EXPECT_EQ(sound::ydl_url(url), url);
    sound::ydl.reset();
    EXPECT_EQ(std::filesystem::last_write_time(cache), written) << "nothing new to save";

    std::ofstream(cache, std::ios::trunc) << "not a cache";
    EXPECT_EQ(sound::ydl_url(url), url);
    EXPECT_EQ(sound::title, "tone");
    sound::ydl.reset();
    EXPECT_GT(std::filesystem::file_size(cache), 100000u);

    if (saved) {
        ::setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

TEST_F(Resolve, AKilledHelperGivesAFailureAndNoSigpipe)
{
    sound::ydl_url(server.url("/tone.mp3"));
    const auto pid = static_cast<pid_t>(sound::ydl->helper_pid());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Wait until it is gone, leaving it to be reaped by its owner, so that
    // the next request is written into a pipe that nobody reads.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    sound::title = "kept";
    try {
        sound::ydl_url(server.url("/short.mp3"));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "youtube-dl helper ended unexpectedly (signal 9, Killed)");
    }
    EXPECT_EQ(sound::title, "kept");
}

}  // namespace
