// End-to-end tests of the real kavro binary: a real window under Xvfb, real
// key presses through the X server (xdotool), sound through SDL's disk
// driver, streams from the local test server, and a temporary home and
// working folder for every run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_analysis.h"
#include "support/files.h"
#include "support/process.h"
#include "support/test_server.h"
#include "support/x11.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavro_test::Process;
using kavro_test::ProcessOptions;
using kavro_test::ProcessResult;
using kavro_test::read_text;
using kavro_test::write_text;
using kavro_test::xdotool;

namespace {

// One native dialog as the preloaded spy saw it just before it ran.
struct Dialog {
    std::string title;
    std::vector<std::string> labels;
    bool shows(const std::string& text) const {
        for (const auto& label : labels)
            if (label == text) return true;
        return false;
    }
};

std::vector<Dialog> read_dialogs(const fs::path& path) {
    std::vector<Dialog> dialogs;
    std::istringstream in(read_text(path));
    std::string line;
    Dialog current;
    while (std::getline(in, line)) {
        if (line.rfind("title=", 0) == 0) {
            current = Dialog{line.substr(6), {}};
        } else if (line.rfind("label=", 0) == 0) {
            current.labels.push_back(line.substr(6));
        } else if (line == "end") {
            dialogs.push_back(current);
        }
    }
    return dialogs;
}

// Polls `done` until it holds or `timeout` has passed; whether it held.
template <typename Done>
bool eventually(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A temporary working folder, home and configuration folder, and the
// environment that points the program at them.
class Sandbox {
public:
    Sandbox() {
        fs::create_directories(cwd);
        fs::create_directories(home);
    }

    kavro_test::TempDir folder{"kavro-e2e"};  // removed with everything in it
    const fs::path root = folder.path();
    const fs::path cwd = root / "work";
    const fs::path home = root / "home";
    const fs::path xdg = root / "config";
    fs::path audio_out() const { return root / "out.raw"; }
    fs::path dialogs_file() const { return root / "dialogs.txt"; }
    fs::path config_file() const { return xdg / "Kavro" / "config.json"; }
    fs::path log_file() const { return cwd / "KavroErrors.log"; }

    ProcessOptions options(std::vector<std::string> args, const fs::path& binary = KAVRO_BINARY) const {
        ProcessOptions o;
        o.argv = {binary.string()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = cwd;
        o.env = {
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", xdg.string()},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", audio_out().string()},
            {"LD_PRELOAD", KAVRO_DIALOG_SPY_LIB},
            {"KAVRO_DIALOG_SPY", dialogs_file().string()},
            {"NO_AT_BRIDGE", "1"},
        };
        o.unset_env = {"KAVRO_CONFIG_FILE"};
        return o;
    }
};

// Waits until a visible window of `pid` whose name matches `name` (a
// regular expression) exists; its X window id, or none.
std::optional<std::string> wait_window(pid_t pid, const std::string& name, std::chrono::milliseconds timeout = 30s) {
    const ProcessResult r = xdotool({"search", "--all", "--sync", "--onlyvisible", "--pid", std::to_string(pid), "--name", name}, timeout);
    if (r.timed_out || r.exit_code != 0) return std::nullopt;
    std::istringstream lines(r.out);
    std::string id;
    lines >> id;
    if (id.empty()) return std::nullopt;
    return id;
}

// Whether a visible window of `pid` with the given name exists now.
bool window_visible(pid_t pid, const std::string& name) {
    const ProcessResult r = xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", name}, 10s);
    return r.exit_code == 0 && !r.out.empty();
}

void press(const std::string& window, const std::string& keys) {
    xdotool({"windowfocus", "--sync", window}, 10s);
    const ProcessResult r = xdotool({"key", keys}, 10s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Waits until the file at `path` holds exactly `text`.
bool wait_for_text(const fs::path& path, const std::string& text, std::chrono::milliseconds timeout = 20s) {
    if (eventually(timeout, [&] { return read_text(path) == text; })) return true;
    ADD_FAILURE() << path << " holds " << read_text(path) << ", not " << text;
    return false;
}

// Waits for the spy to record a dialog titled `title`, while `program` runs.
std::optional<Dialog> wait_dialog(const Sandbox& box, Process& program, const std::string& title,
                                  std::chrono::milliseconds timeout = 30s) {
    std::optional<Dialog> found;
    eventually(timeout, [&] {
        for (const Dialog& d : read_dialogs(box.dialogs_file()))
            if (d.title == title) found = d;
        return found || !program.running();
    });
    return found;
}

// Closes the message box of `pid` with the keyboard; the box must be there.
void close_message_box(pid_t pid) {
    const auto box = wait_window(pid, "^Error$");
    ASSERT_TRUE(box) << "no window titled Error";
    press(*box, "Return");
}

// Where playback stands, from the sound written so far: the pitch-coded
// tone's second heard near the end of the output, minus the output's own
// time there. It changes only when playback jumps.
struct Standing {
    double output_s;  // seconds of output written so far
    int tone_second;  // the tone's second heard at that point (-1: silence)
    double level;     // RMS level there
};

Standing standing(const fs::path& out) {
    const kavro_test::Pcm pcm = kavro_test::read_s16le(out);
    const double at = std::max(0.0, pcm.seconds() - 0.35);
    return Standing{at, kavro_test::tone_second_at(pcm, at, 0.2), kavro_test::rms(pcm, at, 0.2)};
}

// Seconds of output written so far: 16-bit stereo frames at 44100 Hz.
double output_seconds(const fs::path& out) {
    std::error_code missing;
    const std::uintmax_t bytes = fs::file_size(out, missing);
    return missing ? 0.0 : static_cast<double>(bytes) / (2 * 2 * 44100);
}

// Waits for at least `seconds` more of output to be written.
void let_play(const fs::path& out, double seconds) {
    const double start = output_seconds(out);
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(seconds * 4 + 10));
    if (!eventually(timeout, [&] { return output_seconds(out) >= start + seconds; }))
        FAIL() << "the output did not grow by " << seconds << " s";
}

// The tone's second minus the output's time: the playback offset.
double offset(const Standing& s) { return s.tone_second - s.output_s; }

// Lets the output grow until what is heard satisfies `wanted`, for at most
// 15 s: a key press reaches the program a little later on a busy machine.
template <typename Wanted>
Standing wait_standing(const fs::path& out, Wanted wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    Standing now = standing(out);
    while (!wanted(now) && std::chrono::steady_clock::now() < deadline) {
        let_play(out, 0.3);
        now = standing(out);
    }
    return now;
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new kavro_test::TestServer(KAVRO_E2E_MEDIA); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static kavro_test::TestServer* server;

    Sandbox box;
};
kavro_test::TestServer* EndToEnd::server = nullptr;

TEST_F(EndToEnd, DirectStreamPlaysAndTheKeysControlIt) {
    Process kavro(box.options({server->url("/long.mp3")}));
    const auto window = wait_window(kavro.pid(), "^Kavro 0\\.1$");
    ASSERT_TRUE(window) << kavro.err_so_far();

    let_play(box.audio_out(), 1.5);
    const Standing start = standing(box.audio_out());
    ASSERT_GE(start.tone_second, 0) << "no tone in the output";
    EXPECT_GT(start.level, 0.2);
    EXPECT_EQ(read_text(box.config_file()), "{\"volume\": 1.0}");

    // Space pauses: silence. Space again: the tone is back where it stood.
    press(*window, "space");
    let_play(box.audio_out(), 0.5);
    EXPECT_LT(wait_standing(box.audio_out(), [](const Standing& s) { return s.level < 0.01; }).level, 0.01);
    press(*window, "space");
    let_play(box.audio_out(), 0.5);
    const Standing resumed = wait_standing(box.audio_out(), [](const Standing& s) { return s.level > 0.2; });
    ASSERT_GE(resumed.tone_second, 0);
    EXPECT_GT(resumed.level, 0.2);

    // Each seek key moves playback by its step, told by the tone's pitch.
    struct Seek {
        const char* keys;
        double step;
    };
    double before = offset(resumed);
    for (const Seek& seek : {Seek{"ctrl+Right", 30}, Seek{"Right", 5}, Seek{"Left", -5}, Seek{"ctrl+Left", -30}}) {
        SCOPED_TRACE(seek.keys);
        press(*window, seek.keys);
        let_play(box.audio_out(), 0.5);
        const Standing after = wait_standing(box.audio_out(), [&](const Standing& s) {
            return s.tone_second >= 0 && std::abs(offset(s) - before - seek.step) <= 1.5;
        });
        ASSERT_GE(after.tone_second, 0);
        EXPECT_NEAR(offset(after) - before, seek.step, 1.5);
        before = offset(after);
    }

    // Down lowers the level and saves 0.9; Up brings back 1.0. Each key is
    // awaited by its saved value before the level is measured.
    const double full = standing(box.audio_out()).level;
    press(*window, "Down");
    EXPECT_TRUE(wait_for_text(box.config_file(), "{\"volume\": 0.9}"));
    let_play(box.audio_out(), 1.0);
    EXPECT_NEAR(standing(box.audio_out()).level / full, 0.9, 0.04);
    press(*window, "Down");
    EXPECT_TRUE(wait_for_text(box.config_file(), "{\"volume\": 0.8}"));
    let_play(box.audio_out(), 1.0);
    EXPECT_NEAR(standing(box.audio_out()).level / full, 0.8, 0.04);
    press(*window, "Up");
    EXPECT_TRUE(wait_for_text(box.config_file(), "{\"volume\": 0.9}"));

    // Alt+X ends the program with status 0; the file holds the last value.
    press(*window, "alt+x");
    const ProcessResult result = kavro.wait(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_text(box.config_file()), "{\"volume\": 0.9}");
}

TEST_F(EndToEnd, NoArgumentAsksForTheAddressAndPlaysIt) {
    Process kavro(box.options({}));
    const auto dialog = wait_window(kavro.pid(), "^Enter a URL$");
    ASSERT_TRUE(dialog) << kavro.err_so_far();
    EXPECT_FALSE(window_visible(kavro.pid(), "^Kavro"));
    xdotool({"windowfocus", "--sync", *dialog}, 10s);
    ASSERT_EQ(xdotool({"type", "--delay", "5", server->url("/tone.mp3")}).exit_code, 0);
    press(*dialog, "Return");

    const auto window = wait_window(kavro.pid(), "^Kavro 0\\.1$");
    ASSERT_TRUE(window) << kavro.err_so_far();
    let_play(box.audio_out(), 1.0);
    EXPECT_GE(standing(box.audio_out()).tone_second, 0);
    press(*window, "alt+x");
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
}

TEST_F(EndToEnd, EmptyDialogSaysNoUrlGiven) {
    Process kavro(box.options({}));
    const auto dialog = wait_window(kavro.pid(), "^Enter a URL$");
    ASSERT_TRUE(dialog) << kavro.err_so_far();
    press(*dialog, "Return");
    const auto box_text = wait_dialog(box, kavro, "Error");
    ASSERT_TRUE(box_text);
    EXPECT_TRUE(box_text->shows("No URL given."));
    EXPECT_FALSE(window_visible(kavro.pid(), "^Kavro"));
    close_message_box(kavro.pid());
    const ProcessResult result = kavro.wait(20s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Start-ups that end in the message box, without the main window.
struct MessageCase {
    const char* name;
    std::vector<std::string> (*args)(const kavro_test::TestServer&);
    const char* message_prefix;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class StartupMessage : public EndToEnd, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(StartupMessage, ShowsOneErrorBoxAndEndsWithStatusZero) {
    const MessageCase& c = GetParam();
    Process kavro(box.options(c.args(*server)));
    const auto shown = wait_dialog(box, kavro, "Error", 60s);
    ASSERT_TRUE(shown) << kavro.err_so_far() << read_text(box.log_file());
    ASSERT_FALSE(shown->labels.empty());
    bool found = false;
    for (const auto& label : shown->labels)
        if (label.rfind(c.message_prefix, 0) == 0) found = true;
    EXPECT_TRUE(found) << "labels: " << ::testing::PrintToString(shown->labels);
    EXPECT_FALSE(window_visible(kavro.pid(), "^Kavro"));
    EXPECT_FALSE(window_visible(kavro.pid(), "^Enter a URL$"));
    close_message_box(kavro.pid());
    const ProcessResult result = kavro.wait(20s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_dialogs(box.dialogs_file()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupMessage,
    ::testing::Values(
        MessageCase{"EmptyArgument", [](const kavro_test::TestServer&) { return std::vector<std::string>{""}; },
                    "No URL given."},
        MessageCase{"UnmatchedAddress",
                    [](const kavro_test::TestServer&) { return std::vector<std::string>{"hello world"}; },
                    "No URL given."},
        MessageCase{"OnlyFirstArgumentCounts",
                    [](const kavro_test::TestServer& s) { return std::vector<std::string>{"", s.url("/tone.mp3")}; },
                    "No URL given."},
        MessageCase{"UnreachableStream",
                    [](const kavro_test::TestServer&) {
                        return std::vector<std::string>{"http://127.0.0.1:1/tone.mp3"};
                    },
                    "Error while playing. 32, no internet connection could be opened"},
        MessageCase{"StreamTimesOut",
                    [](const kavro_test::TestServer& s) { return std::vector<std::string>{s.silent_url("/tone.mp3")}; },
                    "Error while playing. 40, connection timedout"},
        MessageCase{"NotAudio",
                    [](const kavro_test::TestServer& s) { return std::vector<std::string>{s.url("/page.html")}; },
                    "Error while playing. 41, unsupported file format"},
        MessageCase{"MediaSiteWithoutNetwork",
                    [](const kavro_test::TestServer&) {
                        return std::vector<std::string>{"https://www.youtube.com/watch?v=aaaaaaaaaaa"};
                    },
                    "Error while playing. ERROR: "}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, TwoArgumentsUseTheFirst) {
    Process kavro(box.options({server->url("/tone.mp3"), "hello world"}));
    const auto window = wait_window(kavro.pid(), "^Kavro 0\\.1$");
    ASSERT_TRUE(window) << kavro.err_so_far();
    press(*window, "alt+x");
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
}

// The window draws nothing with OpenGL, so GTK is kept from loading the
// system's OpenGL driver (and the compiler libraries it brings) at start.
TEST_F(EndToEnd, NoOpenGLDriverIsLoaded) {
    Process kavro(box.options({server->url("/tone.mp3")}));
    const auto window = wait_window(kavro.pid(), "^Kavro 0\\.1$");
    ASSERT_TRUE(window) << kavro.err_so_far();
    std::ifstream maps("/proc/" + std::to_string(kavro.pid()) + "/maps");
    ASSERT_TRUE(maps);
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
        EXPECT_EQ(line.find("libGLX_mesa"), std::string::npos) << line;
    }
    press(*window, "alt+x");
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
}

TEST_F(EndToEnd, MediaSiteFailureLeavesYoutubeDlsLineInTheLog) {
    Process kavro(box.options({"https://www.youtube.com/watch?v=aaaaaaaaaaa"}));
    ASSERT_TRUE(wait_dialog(box, kavro, "Error", 60s)) << kavro.err_so_far();
    close_message_box(kavro.pid());
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
    EXPECT_NE(read_text(box.log_file()).find("ERROR:"), std::string::npos);
}

// Started with its error stream closed, the program still writes to the
// log: youtube-dl's lines from the helper, and its own report of a failure.
TEST_F(EndToEnd, ClosedErrorStreamStillReachesTheLog) {
    const auto without_error_stream = [&](const std::string& address) {
        ProcessOptions o = box.options({});
        o.env.erase("LD_PRELOAD");
        o.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-", KAVRO_BINARY, address};
        return o;
    };
    Process kavro(without_error_stream("https://www.youtube.com/watch?v=aaaaaaaaaaa"));
    close_message_box(kavro.pid());
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
    EXPECT_NE(read_text(box.log_file()).find("ERROR:"), std::string::npos);

    write_text(box.cwd / "%temp%\\gen_py", "not a folder");
    EXPECT_EQ(kavro_test::run_process(without_error_stream(server->url("/tone.mp3")), 30s).exit_code, 1);
    EXPECT_NE(read_text(box.log_file()).find("gen_py"), std::string::npos) << read_text(box.log_file());
}

TEST_F(EndToEnd, StaleFolderIsRemovedWithItsContents) {
    const fs::path stale = box.cwd / "%temp%\\gen_py";
    fs::create_directories(stale / "inner");
    write_text(stale / "inner" / "file.py", "x = 1\n");
    Process kavro(box.options({"hello world"}));
    ASSERT_TRUE(wait_dialog(box, kavro, "Error")) << read_text(box.log_file());
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    close_message_box(kavro.pid());
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
}

// Start-ups that end with status 1 and a report in the log, before any
// window, dialog or preferences file.
TEST_F(EndToEnd, FileAtTheStaleFolderPathEndsStartUp) {
    write_text(box.cwd / "%temp%\\gen_py", "not a folder");
    const ProcessResult r = kavro_test::run_process(box.options({server->url("/tone.mp3")}), 30s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(read_text(box.log_file()).find("gen_py"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    EXPECT_FALSE(fs::exists(box.config_file()));
    EXPECT_TRUE(fs::exists(box.cwd / "%temp%\\gen_py"));
}

TEST_F(EndToEnd, LinkAtTheStaleFolderPathIsNeverFollowed) {
    const fs::path target = box.root / "kept";
    fs::create_directories(target);
    write_text(target / "file", "keep me");
    fs::create_directory_symlink(target, box.cwd / "%temp%\\gen_py");
    const ProcessResult r = kavro_test::run_process(box.options({server->url("/tone.mp3")}), 30s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_text(target / "file"), "keep me");
    EXPECT_FALSE(fs::exists(box.config_file()));
}

TEST_F(EndToEnd, MissingAudioLibraryEndsStartUp) {
    const fs::path lone = box.root / "bin" / "kavro";
    fs::create_directories(lone.parent_path());
    fs::copy_file(KAVRO_BINARY, lone);
    const ProcessResult r = kavro_test::run_process(box.options({server->url("/tone.mp3")}, lone), 30s);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("libbass.so"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    EXPECT_FALSE(fs::exists(box.config_file()));
}

TEST_F(EndToEnd, NoUsableAudioDeviceEndsStartUp) {
    ProcessOptions options = box.options({server->url("/tone.mp3")});
    options.env["SDL_AUDIODRIVER"] = "no-such-driver";
    const ProcessResult r = kavro_test::run_process(options, 30s);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("3, can't find a free/valid driver"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    EXPECT_FALSE(fs::exists(box.config_file()));
}

// Without a yt-dlp or youtube-dl program on PATH start-up ends where
// youtube-dl is loaded: after the audio output, before the preferences.
TEST_F(EndToEnd, NoYoutubeDlOnPathEndsStartUp) {
    const fs::path bin = box.root / "empty-bin";
    fs::create_directories(bin);
    ProcessOptions options = box.options({server->url("/tone.mp3")});
    options.env["PATH"] = bin.string();
    const ProcessResult r = kavro_test::run_process(options, 30s);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("uncaught failure"), std::string::npos) << log;
    EXPECT_NE(log.find("yt-dlp is not installed: no yt-dlp or youtube-dl program on PATH"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    EXPECT_FALSE(fs::exists(box.config_file()));
    EXPECT_TRUE(fs::exists(box.audio_out())) << "the audio output comes first";
}

// A preferences file that cannot be saved ends start-up in load; the save
// at exit still runs, and fails the same way.
TEST_F(EndToEnd, FailedFirstSaveEndsStartUpAndTheExitSaveStillRuns) {
    write_text(box.xdg, "not a folder");
    const ProcessResult r = kavro_test::run_process(box.options({server->url("/tone.mp3")}), 30s);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("uncaught failure"), std::string::npos) << log;
    EXPECT_NE(log.find("Saving the preferences at exit failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    EXPECT_EQ(read_text(box.xdg), "not a folder");
}

// A preferences file that leads to something other than a regular file
// ends start-up with status 1 and a report naming it, and the thing itself
// is left as it was.
struct NodeCase {
    const char* name;
    const char* kind;  // as the report names it
    bool (*make)(const fs::path& node);
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class StartupSaveNode : public EndToEnd, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(StartupSaveNode, EndsStartUpAndLeavesItAlone) {
    const NodeCase& c = GetParam();
    const fs::path node = c.kind == std::string("a folder") ? box.config_file() : box.root / "node";
    fs::create_directories(box.config_file().parent_path());
    if (!c.make(node)) GTEST_SKIP() << "cannot make " << c.kind << " here";
    if (node != box.config_file()) fs::create_symlink(node, box.config_file());
    struct stat before {};
    ASSERT_EQ(::lstat(node.c_str(), &before), 0);

    const ProcessResult r = kavro_test::run_process(box.options({server->url("/tone.mp3")}), 30s);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("uncaught failure"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("it is ") + c.kind), std::string::npos) << log;
    EXPECT_NE(log.find(node.string()), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.dialogs_file()));
    struct stat after {};
    ASSERT_EQ(::lstat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupSaveNode,
    ::testing::Values(
        // The numbers of /dev/zero, made by the test.
        NodeCase{"LinkToDevice", "a character device",
                 [](const fs::path& node) { return ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; }},
        NodeCase{"LinkToFifo", "a FIFO", [](const fs::path& node) { return ::mkfifo(node.c_str(), 0666) == 0; }},
        NodeCase{"Folder", "a folder", [](const fs::path& node) { return fs::create_directories(node / "inside"); }}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

// A preferences file the program cannot read as JSON is replaced at start,
// and its old text is kept beside it, as the log says.
TEST_F(EndToEnd, InvalidPreferencesFileIsKeptBesideItsReplacement) {
    const std::string old_text = R"({"volume": 0.3, "theme": "dark", "keep": [1,2,3],})";
    fs::create_directories(box.config_file().parent_path());
    write_text(box.config_file(), old_text);
    Process kavro(box.options({"hello world"}));
    ASSERT_TRUE(wait_dialog(box, kavro, "Error")) << read_text(box.log_file());
    close_message_box(kavro.pid());
    EXPECT_EQ(kavro.wait(20s).exit_code, 0);
    const fs::path kept = box.config_file().string() + ".bad";
    EXPECT_EQ(read_text(kept), old_text);
    EXPECT_EQ(read_text(box.config_file()), "{\"volume\": 1.0}");
    const std::string log = read_text(box.log_file());
    EXPECT_NE(log.find("its old text is kept in " + kept.string() + "\n"), std::string::npos) << log;
}

TEST_F(EndToEnd, LogIsAppendedAndWrittenInTheWorkingFolder) {
    write_text(box.cwd / "%temp%\\gen_py", "not a folder");
    EXPECT_EQ(kavro_test::run_process(box.options({}), 30s).exit_code, 1);
    const std::string first = read_text(box.log_file());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(kavro_test::run_process(box.options({}), 30s).exit_code, 1);
    const std::string both = read_text(box.log_file());
    EXPECT_EQ(both, first + first);

    // A start from another folder writes its log there.
    const fs::path other = box.root / "other";
    fs::create_directories(other);
    write_text(other / "%temp%\\gen_py", "not a folder");
    ProcessOptions options = box.options({});
    options.cwd = other;
    EXPECT_EQ(kavro_test::run_process(options, 30s).exit_code, 1);
    EXPECT_EQ(read_text(other / "KavroErrors.log"), first);
    EXPECT_EQ(read_text(box.log_file()), both);
    EXPECT_FALSE(fs::exists(fs::path(KAVRO_BINARY).parent_path() / "KavroErrors.log"));
}

}  // namespace
