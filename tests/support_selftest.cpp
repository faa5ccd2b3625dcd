// Checks of the shared test support: the local HTTP server, the fixtures,
// the child-process helper and the audio analysis.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/audio_analysis.h"
#include "support/files.h"
#include "support/process.h"
#include "support/test_server.h"

namespace {

using namespace kavro_test;
using namespace std::chrono_literals;

// Checks the test support by using it on real things: a live TestServer asked through http_get,
// child processes, fixtures read back with ffprobe and ffmpeg, and samples whose content is known.
// The ServerTest cases share one server, started before the first of them and ended after the
// last, so its request log and its named endless streams outlive a single case. The fixture cases
// decode a file to 44100 Hz and measure it with the analysis functions that the last group checks
// against a raw reference tone.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(fixtures_dir()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static int port() { return server_->port(); }
    // A pointer, so that the server starts in SetUpTestSuite and not during static initialisation,
    // and ends with the suite instead of at program exit.
    static TestServer* server_;
};
TestServer* ServerTest::server_ = nullptr;

TEST_F(ServerTest, UrlIsOnLoopbackWithItsPort) {
    EXPECT_EQ(server_->url("/tone.mp3"), "http://127.0.0.1:" + std::to_string(port()) + "/tone.mp3");
    // A path without its leading slash gives the same address.
    EXPECT_EQ(server_->url("tone.mp3"), server_->url("/tone.mp3"));
    EXPECT_NE(server_->silent_port(), port());
}

TEST_F(ServerTest, HeadGivesLengthAndRangeSupport) {
    auto r = http_get(port(), "/tone.mp3", {}, "HEAD");
    EXPECT_EQ(r.status, 200);
    // The length must be that of the file on disk although a HEAD answer carries no body.
    EXPECT_EQ(r.headers["content-length"], std::to_string(std::filesystem::file_size(fixture("tone.mp3"))));
    EXPECT_EQ(r.headers["accept-ranges"], "bytes");
    EXPECT_EQ(r.headers["content-type"], "audio/mpeg");
    EXPECT_TRUE(r.body.empty());
}

TEST_F(ServerTest, GetServesTheWholeFile) {
    auto r = http_get(port(), "/short.ogg");
    EXPECT_EQ(r.status, 200);
    // For an answer with a Content-Length, complete means that the promised number of bytes came;
    // the cut test below shows the opposite case.
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, read_text(fixture("short.ogg")));
}

TEST_F(ServerTest, RangeRequests) {
    const std::string file = read_text(fixture("tone.mp3"));
    const auto n = file.size();
    // first and count name the slice of the file that must come back as the body.
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::size_t first, count;
    };
    // Both ends of a range count, so 10-19 is ten bytes. An open end runs to n - 1, -5 means the
    // last five bytes, and an end past the file is pulled back to n - 1. A start at n has nothing
    // to serve: status 416, with only the size in Content-Range.
    const Case cases[] = {
        {"bytes=10-19", 206, "bytes 10-19/" + std::to_string(n), 10, 10},
        {"bytes=1000-", 206, "bytes 1000-" + std::to_string(n - 1) + "/" + std::to_string(n), 1000, n - 1000},
        {"bytes=-5", 206, "bytes " + std::to_string(n - 5) + "-" + std::to_string(n - 1) + "/" + std::to_string(n), n - 5, 5},
        {"bytes=0-" + std::to_string(n + 100), 206, "bytes 0-" + std::to_string(n - 1) + "/" + std::to_string(n), 0, n},
        {"bytes=" + std::to_string(n) + "-", 416, "bytes */" + std::to_string(n), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r = http_get(port(), "/tone.mp3", {"Range: " + c.range});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers["content-range"], c.content_range);
        EXPECT_TRUE(r.complete);
        // For the 416 case substr(0, 0) is empty, so an error text in the body would fail here.
        EXPECT_EQ(r.body, file.substr(c.first, c.count));
    }
}

TEST_F(ServerTest, NoRangeIgnoresRangeAndOmitsAcceptRanges) {
    // Under /norange the Range header has no effect: the status is 200, not 206, and the body
    // starts at byte 0.
    auto r = http_get(port(), "/norange/short.mp3", {"Range: bytes=100-"});
    EXPECT_EQ(r.status, 200);
    // count tells a header that is absent from one that is there but empty.
    EXPECT_EQ(r.headers.count("accept-ranges"), 0u);
    EXPECT_EQ(r.headers.count("content-range"), 0u);
    EXPECT_EQ(r.body, read_text(fixture("short.mp3")));
}

TEST_F(ServerTest, NoLengthEndsWithTheConnection) {
    auto r = http_get(port(), "/nolength/short.mp3");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.count("content-length"), 0u);
    // With no length given, the server closing the connection is the only sign of the end, and
    // http_get takes it as a complete body.
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, read_text(fixture("short.mp3")));
}

TEST_F(ServerTest, CutClosesAtTheFileOffset) {
    const std::string file = read_text(fixture("tone.mp3"));
    // The number in the path is an offset in the file. The header still promises the full size, so
    // the 50000 bytes that come leave the answer incomplete.
    auto whole = http_get(port(), "/cut/50000/tone.mp3");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["content-length"], std::to_string(file.size()));
    EXPECT_FALSE(whole.complete);
    EXPECT_EQ(whole.body, file.substr(0, 50000));
    // The cut is counted from the start of the file, not of the answer: from 40000 up to 50000
    // leaves 10000 bytes.
    auto ranged = http_get(port(), "/cut/50000/tone.mp3", {"Range: bytes=40000-"});
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, file.substr(40000, 10000));
    // A range that starts behind the cut still gets its 206 and headers, then the connection
    // closes with no body.
    auto past = http_get(port(), "/cut/50000/tone.mp3", {"Range: bytes=60000-"});
    EXPECT_EQ(past.status, 206);
    EXPECT_TRUE(past.body.empty());
    EXPECT_FALSE(past.complete);
}

TEST_F(ServerTest, StallPausesThenDeliversEverything) {
    const std::string file = read_text(fixture("short.mp3"));
    // The path gives the pause in seconds and then the bytes sent before it. The client gives up
    // after 500 ms, well inside the 30 s pause, so it holds exactly the first 2000 bytes.
    auto waiting = http_get(port(), "/stall/30/2000/short.mp3", {}, "GET", 500ms);
    EXPECT_EQ(waiting.status, 200);
    EXPECT_TRUE(waiting.timed_out);
    EXPECT_EQ(waiting.body, file.substr(0, 2000));
    // With a pause of 0.2 s the rest follows within the default time limit.
    auto done = http_get(port(), "/stall/0.2/2000/short.mp3");
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(done.body, file);
}

TEST_F(ServerTest, StatusesPageAndRedirect) {
    EXPECT_EQ(http_get(port(), "/status/404").status, 404);
    EXPECT_EQ(http_get(port(), "/status/500").status, 500);
    EXPECT_EQ(http_get(port(), "/no-such-file.mp3").status, 404);
    // A path that climbs above the served folder gets the same answer as a file that is not there.
    EXPECT_EQ(http_get(port(), "/../../../../etc/passwd").status, 404);
    auto page = http_get(port(), "/page.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html>"), std::string::npos);
    // What follows /redirect becomes the Location. http_get does not follow it, so the 302 itself
    // can be seen; the code parameter below replaces that default.
    auto redirect = http_get(port(), "/redirect/norange/tone.mp3");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.headers["location"], "/norange/tone.mp3");
    EXPECT_EQ(http_get(port(), "/redirect/tone.mp3?code=301").status, 301);
}

TEST_F(ServerTest, HangAndSilentPortNeverAnswer) {
    // The connection is accepted but no status line comes, which leaves status at 0. The short
    // limit keeps the wait small, as nothing but the time-out ends it.
    auto hang = http_get(port(), "/hang", {}, "GET", 300ms);
    EXPECT_TRUE(hang.timed_out);
    EXPECT_EQ(hang.status, 0);
    auto silent = http_get(server_->silent_port(), "/", {}, "GET", 300ms);
    EXPECT_TRUE(silent.timed_out);
    EXPECT_EQ(silent.status, 0);
}

TEST_F(ServerTest, IcyStreamLoopsWithMetadata) {
    const std::string file = read_text(fixture("short.mp3"));
    // The stream has no end of its own, so the last argument stops the read 5000 bytes into the
    // second round of the file.
    auto plain = http_get(port(), "/icy/short.mp3", {}, "GET", 10s, file.size() + 5000);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.headers["icy-name"], "Kavro Test Radio");
    EXPECT_EQ(plain.headers.count("content-length"), 0u);
    EXPECT_EQ(plain.headers.count("icy-metaint"), 0u);
    // An assertion, because substr(file.size()) below throws when the body is shorter than that.
    ASSERT_EQ(plain.body.size(), file.size() + 5000);
    EXPECT_EQ(plain.body.substr(0, file.size()), file);
    EXPECT_EQ(plain.body.substr(file.size()), file.substr(0, 5000));

    // A client that asks for metadata gets a block of it after 16000 bytes of sound: one length
    // byte at index 16000, then the text from 16001.
    auto meta = http_get(port(), "/icy", {"Icy-MetaData: 1"}, "GET", 10s, 40000);
    EXPECT_EQ(meta.headers["icy-metaint"], "16000");
    ASSERT_GT(meta.body.size(), 16001u);
    const std::string title = "StreamTitle='Kavro test tone';";
    // Read as unsigned, since a plain char may be signed and would turn counts from 128 up
    // negative.
    const auto blocks = static_cast<unsigned char>(meta.body[16000]);
    // The length byte counts units of 16 bytes, rounded up: the title has 30 characters, and (30 +
    // 15) / 16 gives 2, so 32 bytes.
    EXPECT_EQ(blocks, (title.size() + 15) / 16);
    EXPECT_EQ(meta.body.substr(16001, title.size()), title);
    // /icy without a file name plays tone.mp3.
    EXPECT_EQ(meta.body.substr(0, 16000), read_text(fixture("tone.mp3")).substr(0, 16000));
}

TEST_F(ServerTest, RequestLogRecordsHeaders) {
    // The log is shared with the other cases, so it is emptied first; a match below then comes
    // from the request made here.
    http_get(port(), "/_requests?clear");
    http_get(port(), "/short.wav", {"Range: bytes=44-"});
    auto log = http_get(port(), "/_requests");
    // The header was sent as "Range" and is logged under its lower-case name.
    EXPECT_NE(log.body.find("\"range\": \"bytes=44-\""), std::string::npos) << log.body;
}

TEST_F(ServerTest, RequestLogClearEmptiesIt) {
    http_get(port(), "/short.wav");
    http_get(port(), "/_requests?clear");
    auto log = http_get(port(), "/_requests");
    EXPECT_EQ(log.body.find("short.wav"), std::string::npos) << log.body;
    // The log goes on recording after a clear: a request for /_requests itself is in it.
    EXPECT_NE(log.body.find("/_requests"), std::string::npos) << log.body;
}

TEST_F(ServerTest, EndlessStreamIsPacedStalledAndCutByName) {
    const std::string file = read_text(fixture("tone.mp3"));
    // Paced: the burst at once, then no more than the pace allows.
    const auto start = std::chrono::steady_clock::now();
    // bps counts bytes, not bits: 8000 bytes come at once, then 16000 a second until the client
    // gives up after 1 s.
    auto paced = http_get(port(), "/endless/tone.mp3?id=paced&bps=16000&burst=8000", {}, "GET", 1s);
    // Timed around the whole call, so it is no shorter than the time the server had for sending.
    // For 1.0 s the limit below is 8000 + 16000 = 24000 bytes.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(paced.status, 200);
    EXPECT_TRUE(paced.timed_out);
    EXPECT_GE(paced.body.size(), 8000u);
    EXPECT_LE(static_cast<double>(paced.body.size()), 8000 + 16000 * elapsed);
    // Compared inside EXPECT_TRUE, so a failure does not print two long binary strings.
    EXPECT_TRUE(paced.body == file.substr(0, paced.body.size()));

    // Stalled before it connects: headers, then nothing.
    EXPECT_NE(http_get(port(), "/_endless/stalled?stall=600").body.find("\"stalled\": true"), std::string::npos);
    // The id ties this connection to the stall that was set under the same name before the stream
    // was opened.
    auto stalled = http_get(port(), "/endless/tone.mp3?id=stalled", {}, "GET", 1s);
    EXPECT_EQ(stalled.status, 200);
    EXPECT_TRUE(stalled.timed_out);
    EXPECT_TRUE(stalled.body.empty());

    // Cut: the open connection ends, and with it the body.
    HttpResponse cut;
    // The read blocks until the stream ends, so it needs its own thread while this one sends the
    // cut. Its 60 s limit outlasts the 30 s deadline below, and cut may be looked at only after
    // the join.
    std::thread reader([&] { cut = http_get(port(), "/endless/tone.mp3?id=cut&bps=16000", {}, "GET", 60s); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Waits until the server counts the connection, because the cut is meant for an open one. The
    // deadline keeps a stream that never shows up from holding the test for ever.
    while (http_get(port(), "/_endless/cut").body.find("\"connections\": 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    http_get(port(), "/_endless/cut?cut");
    reader.join();
    EXPECT_EQ(cut.status, 200);
    EXPECT_FALSE(cut.timed_out);
    EXPECT_TRUE(cut.complete);
    // Complete, yet shorter than the file: the body was ended by the cut and not by running out of
    // data.
    EXPECT_LT(cut.body.size(), file.size());
    EXPECT_TRUE(cut.body == file.substr(0, cut.body.size()));
}

TEST(TestServerStartup, MissingRootIsServedAs404AndStopsCleanly) {
    TempDir empty;
    // Declared after the folder and so destroyed before it: the server has ended when the folder
    // is removed.
    TestServer server(empty.path() / "nothing-here");
    EXPECT_EQ(http_get(server.port(), "/tone.mp3").status, 404);
}

TEST(TestServerStartup, BadArgumentsGiveAClearFailure) {
    try {
        // The extra argument makes the server program end during its start-up, which the
        // constructor must report by throwing instead of returning a server that does not answer.
        TestServer server(fixtures_dir(), {"--no-such-option"});
        FAIL() << "the server started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ended at start-up"), std::string::npos) << e.what();
    }
}

// ---- process.h --------------------------------------------------------

TEST(Process, CapturesOutputStatusEnvAndFolder) {
    TempDir dir;
    ProcessOptions o;
    // One script uses everything that can be set: a variable, the folder, standard input, both
    // outputs and the exit status. cat returns only when its input is closed, so input left open
    // would run into the time limit.
    o.argv = {"sh", "-c", "echo out:$KAVRO_X; pwd; cat; echo err >&2; exit 3"};
    o.env["KAVRO_X"] = "42";
    o.cwd = dir.path();
    o.stdin_data = "from stdin\n";
    auto r = run_process(o, 10s);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timed_out);
    // canonical resolves symbolic links, since pwd may print the resolved folder when the
    // temporary path goes through a link.
    EXPECT_EQ(r.out, "out:42\n" + std::filesystem::canonical(dir.path()).string() + "\nfrom stdin\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(Process, UnsetsVariables) {
    ::setenv("KAVRO_SELFTEST_VAR", "set", 1);
    ProcessOptions o;
    // The form with a plain "-" replaces only a variable that is not set; one set to nothing would
    // print "[]", so emptying it is not enough.
    o.argv = {"sh", "-c", "echo \"[${KAVRO_SELFTEST_VAR-unset}]\""};
    o.unset_env = {"KAVRO_SELFTEST_VAR"};
    EXPECT_EQ(run_process(o, 10s).out, "[unset]\n");
}

TEST(Process, TimeOutKillsAndSignalsAreReported) {
    ProcessOptions o;
    o.argv = {"sleep", "30"};
    // A run over its limit is killed with SIGKILL. A program ended by a signal has no exit status,
    // which is reported as -1.
    auto r = run_process(o, 200ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.exit_code, -1);

    // The same program driven by hand: the constructor starts it, and wait collects it after the
    // signal. SIGTERM in the result, not SIGKILL, shows that the signal sent here ended it and not
    // the time limit.
    Process p(o);
    EXPECT_TRUE(p.running());
    p.signal(SIGTERM);
    auto t = p.wait(10s);
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.signal, SIGTERM);
    EXPECT_FALSE(p.running());
}

TEST(Process, MissingProgramThrows) {
    ProcessOptions o;
    o.argv = {"kavro-no-such-program-anywhere"};
    // A program that cannot be started is an exception, not a result with some exit status as a
    // shell would give.
    EXPECT_THROW(run_process(o), std::runtime_error);
}

// ---- fixtures ------------------------------------------------------------

struct Probe {
    std::string codec;
    int channels = 0;
    int rate = 0;
};

// Reads the first audio stream's properties from ffprobe's key=value lines. The exit status is not
// looked at: when nothing is printed the codec stays empty and the numbers 0, which match no row
// of the table below.
Probe probe(const std::filesystem::path& file) {
    ProcessOptions o;
    o.argv = {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
              "stream=codec_name,channels,sample_rate", "-of",
              "default=noprint_wrappers=1", file.string()};
    auto r = run_process(o, 30s);
    Probe p;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "codec_name") p.codec = v;
        if (k == "channels") p.channels = std::atoi(v.c_str());
        if (k == "sample_rate") p.rate = std::atoi(v.c_str());
    }
    return p;
}

// Decodes a fixture with the ffmpeg CLI to s16le at 44100 Hz, keeping its
// channels.
Pcm decode(const std::filesystem::path& file, int channels, const TempDir& dir) {
    auto out = dir.path() / (file.filename().string() + ".raw");
    ProcessOptions o;
    // The channel count is the file's own, so nothing is mixed. The rate is forced to 44100
    // because read_s16le is told no rate here; files at 48000 or 22050 Hz are resampled.
    o.argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-f", "s16le",
              "-acodec", "pcm_s16le", "-ac", std::to_string(channels), "-ar", "44100",
              out.string()};
    auto r = run_process(o, 60s);
    // Carries ffmpeg's own message into the test report, as the exception fails the test that
    // called.
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed on " + file.string() + ": " + r.err);
    return read_s16le(out, channels);
}

struct FixtureCase {
    const char* name;
    const char* codec;
    int channels;
    // The rate ffprobe reports for the file, not that of the decoded samples.
    int rate;
    double seconds;
};

// googletest finds this overload by the argument's type; without it a failing case would be shown
// as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class FixtureFormats : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureFormats, HoldTheSteppedTone) {
    const auto& c = GetParam();
    const auto file = fixture(c.name);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    auto p = probe(file);
    EXPECT_EQ(p.codec, c.codec);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.rate, c.rate);

    TempDir dir;
    Pcm pcm = decode(file, c.channels, dir);
    // The leeway leaves room for the padding that lossy encoders add at the ends.
    EXPECT_NEAR(pcm.seconds(), c.seconds, 0.1);
    // Files longer than 5 s are sampled every fourth second, so 30 s gives 0, 4 and so on to 28;
    // shorter ones are checked at every second.
    for (int k = 0; k < static_cast<int>(c.seconds); k += (c.seconds > 5 ? 4 : 1)) {
        SCOPED_TRACE("second " + std::to_string(k));
        // The windows lie in the middle of a second, away from the steps of the tone, so a small
        // codec delay does not let the neighbouring pitch in.
        EXPECT_EQ(tone_second_at(pcm, k + 0.45, 0.1), k);
        // Neighbouring seconds are 50 Hz apart, so a leeway of 10 Hz cannot accept the wrong one.
        EXPECT_NEAR(dominant_frequency(pcm, k + 0.4, 0.2), tone_frequency(k), 10.0);
        // 0.354 is 0.5 / sqrt(2), the RMS of a sine with amplitude 0.5.
        EXPECT_NEAR(rms(pcm, k + 0.4, 0.2), 0.354, 0.03);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, FixtureFormats,
    ::testing::Values(FixtureCase{"tone.mp3", "mp3", 2, 44100, 30},
                      FixtureCase{"tone.mp2", "mp2", 2, 44100, 30},
                      FixtureCase{"tone.ogg", "vorbis", 2, 44100, 30},
                      FixtureCase{"tone.wav", "pcm_s16le", 2, 44100, 30},
                      FixtureCase{"tone.aiff", "pcm_s16be", 2, 44100, 30},
                      FixtureCase{"tone.opus", "opus", 2, 48000, 30},
                      FixtureCase{"tone.webm", "opus", 2, 48000, 30},
                      FixtureCase{"tone.aac", "aac", 2, 44100, 30},
                      FixtureCase{"tone.m4a", "aac", 2, 44100, 30},
                      FixtureCase{"tone_alac.m4a", "alac", 2, 44100, 30},
                      FixtureCase{"tone.flac", "flac", 2, 44100, 30},
                      FixtureCase{"tone_flac.ogg", "flac", 2, 44100, 30},
                      FixtureCase{"short.mp3", "mp3", 2, 44100, 3},
                      FixtureCase{"short.m4a", "aac", 2, 44100, 3},
                      FixtureCase{"short.opus", "opus", 2, 48000, 3},
                      FixtureCase{"mono22050.mp3", "mp3", 1, 22050, 10},
                      FixtureCase{"surround51.flac", "flac", 6, 44100, 10},
                      FixtureCase{"surround51.wav", "pcm_s16le", 6, 44100, 10},
                      FixtureCase{"unsupported.wma", "wmav2", 2, 44100, 5}),
    [](const auto& info) {
        // googletest takes no dots in test names, so tone.mp3 becomes tone_mp3. The results must
        // stay distinct: a file tone_mp3 beside it would clash.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Fixtures, MidiFileIsAStandardMidiFile) {
    const std::string midi = read_text(fixture("notes.mid"));
    // 14 bytes of header chunk plus the 8 that open a track chunk; with fewer, the substr calls
    // below could start past the end.
    ASSERT_GE(midi.size(), 22u);
    EXPECT_EQ(midi.substr(0, 4), "MThd");
    EXPECT_EQ(midi.substr(14, 4), "MTrk");
    // The end-of-track event. Its length is given because the last byte is zero, where a plain C
    // string would stop.
    EXPECT_EQ(midi.substr(midi.size() - 3), std::string("\xFF\x2F\x00", 3));
}

// ---- audio_analysis.h -------------------------------------------------

TEST(Analysis, ReferenceRawToneAndPitchFormula) {
    Pcm pcm = read_s16le(fixture("tone.s16le"));
    EXPECT_EQ(pcm.frames(), 30u * 44100u);
    EXPECT_EQ(tone_frequency(0), 200.0);
    // The pitch rises 50 Hz a second from 200: 200 + 29 * 50 = 1650.
    EXPECT_EQ(tone_frequency(29), 1650.0);
    // The way back: (1000 - 200) / 50 = 16, and a reading 12 Hz off still falls to the same
    // second.
    EXPECT_EQ(tone_second(1000.0), 16);
    EXPECT_EQ(tone_second(1012.0), 16);
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(dominant_frequency(pcm, k + 0.25, 0.5), tone_frequency(k), 2.0);
        EXPECT_EQ(tone_second_at(pcm, k + 0.45), k);
    }
    // At multiples of 50 Hz one second holds whole cycles (350 in second 3), so the RMS comes out
    // as that of a full sine.
    EXPECT_NEAR(rms(pcm, 3.0, 1.0), 0.5 / std::sqrt(2.0), 0.002);
    EXPECT_NEAR(rms(pcm, 3.0, 1.0, 1), 0.5 / std::sqrt(2.0), 0.002);
    EXPECT_NEAR(peak(pcm, 3.0, 1.0), 0.5, 0.002);
    auto profile = rms_profile(pcm, 1.0);
    ASSERT_EQ(profile.size(), 30u);
    EXPECT_NEAR(profile[10], 0.354, 0.002);
}

TEST(Analysis, SilenceAndStartOfSound) {
    Pcm tone = read_s16le(fixture("tone.s16le"));
    Pcm pcm;
    // Samples are interleaved, two to a frame: this is 12345 silent frames, followed by one second
    // of tone.
    pcm.samples.assign(2 * 12345, 0);
    pcm.samples.insert(pcm.samples.end(), tone.samples.begin(), tone.samples.begin() + 2 * 44100);
    // The sine starts at phase 0, so its first samples are below -40 dBFS;
    // the first loud one comes a few samples later.
    auto first = first_nonsilent_frame(pcm);
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(*first, 12345u);
    EXPECT_LE(*first, 12345u + 10u);
    ASSERT_TRUE(first_nonsilent_seconds(pcm).has_value());
    // About 0.28 s, so the windows from 0 to 0.25 s below lie wholly in the silence.
    EXPECT_NEAR(*first_nonsilent_seconds(pcm), 12345.0 / 44100.0, 0.001);
    EXPECT_EQ(rms(pcm, 0.0, 0.25), 0.0);
    EXPECT_EQ(dominant_frequency(pcm, 0.0, 0.25), 0.0);
    // Silence is -1, since 0 is a real second of the tone.
    EXPECT_EQ(tone_second_at(pcm, 0.0, 0.25), -1);

    Pcm quiet;
    quiet.samples.assign(2 * 4410, 0);
    EXPECT_FALSE(first_nonsilent_frame(quiet).has_value());
    EXPECT_EQ(rms(quiet, 5.0, 1.0), 0.0);  // past the end
}

TEST(Analysis, ReadS16leDropsPartialFramesAndFailsOnMissingFile) {
    TempDir dir;
    const auto file = dir.path() / "x.raw";
    {
        // The block closes the stream, so the bytes are in the file before it is read.
        std::ofstream out(file, std::ios::binary);
        // Seven bytes, low byte first: 1, -1, -32768 and one byte over. In stereo they make one
        // frame of four bytes and three are dropped; in mono, three frames and one is dropped.
        const unsigned char bytes[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00};
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    Pcm pcm = read_s16le(file);
    ASSERT_EQ(pcm.frames(), 1u);
    EXPECT_EQ(pcm.samples[0], 1);
    EXPECT_EQ(pcm.samples[1], -1);
    Pcm mono = read_s16le(file, 1, 22050);
    ASSERT_EQ(mono.frames(), 3u);
    EXPECT_EQ(mono.samples[2], -32768);
    EXPECT_THROW(read_s16le(dir.path() / "missing.raw"), std::runtime_error);
}

}  // namespace
