// Media-page resolution with the real yt-dlp against the local test server.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sound.h"
#include "support/files.h"
#include "support/process.h"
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

// Sets an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An HLS master playlist whose variants fall in bandwidth, after an
// audio-only rendition; yt-dlp lists them in that order, so the last is the
// 64k one, which has no picture. youtube-dl ranks the 2560k variant highest.
const char* const master_playlist = R"(#EXTM3U
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="English",LANGUAGE="en",DEFAULT=YES,AUTOSELECT=YES,URI="audio/en.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=2560000,CODECS="avc1.4d401f,mp4a.40.2",RESOLUTION=1280x720
v2560/index.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=640000,CODECS="avc1.42e00a,mp4a.40.2",RESOLUTION=640x360
v640/index.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS="mp4a.40.5"
v64/index.m3u8
)";

// A DASH manifest whose muxed representation is neither first nor last nor
// the largest: a video-only one leads (what yt-dlp's own sort would pick),
// an audio-only one ends the list (what the last format would be).
const char* const dash_manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT30S"
     minBufferTime="PT2S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <Period>
    <AdaptationSet mimeType="video/mp4" contentType="video">
      <Representation id="video-only" bandwidth="3000000" codecs="avc1.640028" width="1920" height="1080">
        <BaseURL>video-only.mp4</BaseURL>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="video/mp4">
      <Representation id="muxed" bandwidth="800000" codecs="avc1.4d401e,mp4a.40.2" width="640" height="360">
        <BaseURL>muxed.mp4</BaseURL>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4" contentType="audio" lang="en">
      <Representation id="audio-only" bandwidth="128000" codecs="mp4a.40.2" audioSamplingRate="44100">
        <BaseURL>audio-only.m4a</BaseURL>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";

TEST(ResolveManifests, TheStreamIsTheFormatYoutubeDlRanksHighest)
{
    kavro_test::TempDir pages("kavro-ydl-manifests");
    kavro_test::write_text(pages.path() / "master.m3u8", master_playlist);
    kavro_test::write_text(pages.path() / "manifest.mpd", dash_manifest);
    kavro_test::TestServer server(pages.path());
    sound::ydl.reset();

    EXPECT_EQ(sound::ydl_url(server.url("/master.m3u8")), server.url("/v2560/index.m3u8"));
    EXPECT_EQ(sound::ydl_url(server.url("/manifest.mpd")), server.url("/muxed.mp4"));
    sound::ydl.reset();
    sound::title.reset();
}

// A yt-dlp installed as one self-contained file: a zip application made
// from the installed yt_dlp package, the only yt-dlp that the helper's
// Python can reach (it runs without its site folders).
TEST(ResolveZipApplication, ResolvesAPage)
{
    kavro_test::TempDir dir("kavro-ydl-zipapp");
    const std::filesystem::path source = dir.path() / "source";
    const std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    kavro_test::ProcessOptions copy;
    copy.argv = {"/usr/bin/python3", "-c",
                 "import os, shutil, sys, yt_dlp\n"
                 "shutil.copytree(os.path.dirname(yt_dlp.__file__), os.path.join(sys.argv[1], 'yt_dlp'),\n"
                 "                ignore=shutil.ignore_patterns('__pycache__'))\n",
                 source.string()};
    const kavro_test::ProcessResult copied = kavro_test::run_process(copy);
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    kavro_test::ProcessOptions zipapp;
    zipapp.argv = {"/usr/bin/python3", "-m", "zipapp", source.string(), "-o", (bin / "yt-dlp").string(),
                   "-p", "/usr/bin/env python3", "-m", "yt_dlp:main"};
    const kavro_test::ProcessResult zipped = kavro_test::run_process(zipapp);
    ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
    ASSERT_EQ(kavro_test::read_text(bin / "yt-dlp").rfind("#!/usr/bin/env python3\nPK", 0), 0u);
    kavro_test::write_text(bin / "python3", "#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n");
    std::filesystem::permissions(bin / "python3", std::filesystem::perms::owner_all);

    kavro_test::TestServer server;
    const ScopedEnv path("PATH", bin.string());
    sound::ydl.reset();
    const std::string url = server.url("/tone.mp3");
    EXPECT_EQ(sound::ydl_url(url), url);
    EXPECT_EQ(sound::title, "tone");
    sound::ydl.reset();
    sound::title.reset();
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
