// The real program killed (SIGKILL) at random moments of a burst of volume
// key presses, again and again on the same preferences folder: after every
// kill the preferences file must be whole, hold one of the values that the
// volume steps went through, and the next start must read it.
//
// A volume step stores the sum first and then its rounding to one decimal,
// saving after each; a save writes a hidden temporary file beside the
// preferences file and renames it over it. So a kill can leave the file at
// the unrounded sum (e.g. 0.30000000000000004), never half written, and it
// can leave the temporary file (".config.json.XXXXXX") behind, which no
// start reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/process.h"
#include "support/test_server.h"
#include "support/x11.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavro_test::Process;
using kavro_test::ProcessOptions;
using kavro_test::ProcessResult;
using kavro_test::xdotool;

namespace {

constexpr int kKills = 30;

// ---- the volume rules of the program, worked out here on their own

// The file's text of a number: the shortest text that reads back to the
// same double, whole numbers with ".0".
std::string number_text(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string s(text, end);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::string file_text(double volume) { return "{\"volume\": " + number_text(volume) + "}"; }

// Rounded to one decimal on the exact value, ties to even.
double round_tenth(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    double rounded = 0;
    std::from_chars(text, end, rounded);
    return rounded;
}

// The volume after each key, and every value the file holds on the way: a
// key that passes its bound stores the sum (or difference) and then its
// rounding, each saved.
struct Walk {
    std::set<std::string> texts;  // every text the file can hold
    double last = 0;              // the value after every key
};

Walk walk(double start, const std::vector<bool>& ups) {
    Walk w;
    w.texts.insert(file_text(start));
    double v = start;
    for (bool up : ups) {
        if (up ? !(v < 1.0) : !(v > 0.0)) continue;
        const double raw = up ? v + 0.1 : v - 0.1;
        w.texts.insert(file_text(raw));
        v = round_tenth(raw);
        w.texts.insert(file_text(v));
    }
    w.last = v;
    return w;
}

// ---- the program under Xvfb

// The X window id of the visible main window of `program`, once it is
// there; none if the program ends first or the time runs out, with the
// reason in `why`. A search can fail on its own when a window goes away
// while it looks (the last killed program's), so it is tried again.
std::optional<std::string> wait_window(Process& program, std::string& why, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const ProcessResult r = xdotool(
            {"search", "--all", "--onlyvisible", "--pid", std::to_string(program.pid()), "--name", "^Kavro 0\\.1$"});
        std::istringstream lines(r.out);
        std::string id;
        lines >> id;
        if (r.exit_code == 0 && !id.empty()) return id;
        why = "xdotool search: exit " + std::to_string(r.exit_code) + ", " + r.err;
        if (!program.running()) {
            const ProcessResult ended = program.wait(1s);
            why = "the program ended before its window showed: exit " + std::to_string(ended.exit_code) +
                  ", signal " + std::to_string(ended.signal) + ", " + ended.err;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

// A random number in [low, high] from the seeded generator (the same on
// every library, unlike the standard distributions).
struct Random {
    explicit Random(uint64_t seed) : engine(seed) {}
    long between(long low, long high) {
        return low + static_cast<long>(engine() % static_cast<uint64_t>(high - low + 1));
    }
    std::mt19937_64 engine;
};

uint64_t chosen_seed() {
    if (const char* given = std::getenv("KAVRO_FAULT_SEED"); given && *given) return std::stoull(given);
    return (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
}

class KilledDuringVolumeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd_);
        fs::create_directories(home_);
        fs::create_directories(config_.parent_path());
        server_ = std::make_unique<kavro_test::TestServer>();
    }

    ProcessOptions program() const {
        ProcessOptions o;
        o.argv = {KAVRO_BINARY, server_->url("/tone.mp3")};
        o.cwd = cwd_;
        o.env = {
            {"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", "/dev/null"},
            {"NO_AT_BRIDGE", "1"},
        };
        o.unset_env = {"KAVRO_CONFIG_FILE", "LD_PRELOAD"};
        return o;
    }

    // What the preferences folder holds besides the file: only the save's
    // hidden temporary files, which no start reads.
    std::vector<fs::path> temporaries() const {
        static const std::regex temporary(R"(\.config\.json\.[A-Za-z0-9]{6})");
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(config_.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name == "config.json") continue;
            EXPECT_TRUE(std::regex_match(name, temporary) && entry.is_regular_file())
                << "unexpected entry in the preferences folder: " << name;
            found.push_back(entry.path());
        }
        return found;
    }

    // Starts the program and waits for its window. When the X server resets
    // the program's connection (see support/x11.h), the program ends at once
    // with the toolkit's failure in its log, before it reads the
    // preferences. Such a start is made again, twice at most; any other end
    // is a failure.
    std::optional<std::string> start(std::optional<Process>& kavro) {
        const fs::path log = cwd_ / "KavroErrors.log";
        for (int attempt = 1;; ++attempt) {
            const std::string log_before = kavro_test::read_text(log);
            const std::string file_before = kavro_test::read_text(config_);
            kavro.emplace(program());
            std::string why;
            if (auto window = wait_window(*kavro, why)) return window;
            const std::string logged = kavro_test::read_text(log).substr(log_before.size());
            const bool no_display = logged.find("the window toolkit could not be initialised") != std::string::npos &&
                                    kavro_test::read_text(config_) == file_before;
            if (!no_display || attempt == 3) {
                ADD_FAILURE() << "no window: " << why << "; the log says: " << logged;
                return std::nullopt;
            }
            std::printf("start %d found no display and is made again: %s", attempt, logged.c_str());
            kavro_test::write_text(log, log_before);
        }
    }

    // Checks the file after a kill; the volume it holds.
    double check_file(const Walk& w) {
        const std::string text = kavro_test::read_text(config_);
        EXPECT_TRUE(w.texts.count(text)) << "the preferences file holds " << text << ", which no step gave";
        const auto value = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not valid JSON: " << text;
        if (value.is_discarded() || !value.is_object() || !value.contains("volume") || !value["volume"].is_number()) {
            ADD_FAILURE() << "no number under \"volume\": " << text;
            return w.last;
        }
        EXPECT_EQ(value.size(), 1u) << text;
        // A save replaces the file with one of the bits 0600. A save of the
        // text that the file already holds writes nothing, so until the first
        // change the file is still the one this test wrote.
        struct stat st{};
        EXPECT_EQ(::stat(config_.c_str(), &st), 0);
        if (st.st_ino != seed_inode_) {
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "permission bits of the preferences file";
        } else {
            EXPECT_EQ(text, seed_text_) << "the file this test wrote was changed in place";
        }
        return value["volume"].get<double>();
    }

    // Writes the first preferences file, before any start. A second name
    // for it keeps its inode from being given to a later file.
    void seed_file(const std::string& text) {
        kavro_test::write_text(config_, text);
        fs::create_hard_link(config_, root_ / "seed.json");
        struct stat st{};
        ASSERT_EQ(::stat(config_.c_str(), &st), 0);
        seed_inode_ = st.st_ino;
        seed_text_ = text;
    }

    ino_t seed_inode_ = 0;
    std::string seed_text_;

    kavro_test::TempDir folder_{"kavro-fault-kill"};
    const fs::path root_ = folder_.path();
    const fs::path cwd_ = root_ / "work";
    const fs::path home_ = root_ / "home";
    const fs::path config_ = root_ / "config" / "Kavro" / "config.json";
    std::unique_ptr<kavro_test::TestServer> server_;
};

TEST_F(KilledDuringVolumeKeys, FileIsAlwaysWholeAndHoldsAStepValue) {
    const uint64_t seed = chosen_seed();
    std::printf("seed: %llu (KAVRO_FAULT_SEED=%llu repeats this run)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    Random random(seed);

    double volume = 0.5;
    seed_file(file_text(volume));
    int changed = 0, unrounded = 0;
    std::size_t left = 0;  // temporary files in the folder

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        std::optional<Process> started;
        const auto window = start(started);
        ASSERT_TRUE(window);
        Process& kavro = *started;
        // The start read the file and stored the same value back: no change.
        ASSERT_EQ(kavro_test::read_text(config_), file_text(volume));

        // The burst: mostly up, mostly down or mixed, so that both bounds are
        // met now and then; keys every few milliseconds or well apart.
        const long up_percent = std::vector<long>{15, 50, 85}[random.between(0, 2)];
        std::vector<bool> ups(static_cast<std::size_t>(random.between(6, 24)));
        for (auto&& up : ups) up = random.between(1, 100) <= up_percent;
        const long delay_ms = std::vector<long>{1, 5, 12, 30}[random.between(0, 3)];
        std::vector<std::string> typing = {"xdotool", "key", "--delay", std::to_string(delay_ms)};
        for (bool up : ups) typing.push_back(up ? "Up" : "Down");
        // From the start of the typing program to a little past its last key.
        const long kill_after_ms = random.between(0, 40 + static_cast<long>(ups.size()) * (delay_ms + 4));
        const Walk w = walk(volume, ups);

        ASSERT_EQ(xdotool({"windowfocus", "--sync", *window}).exit_code, 0);
        ProcessOptions keys;
        keys.argv = typing;
        Process keyboard(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
        ASSERT_TRUE(kavro.running()) << "the program ended by itself: " << kavro.err_so_far();
        kavro.signal(SIGKILL);
        const ProcessResult ended = kavro.wait(30s);
        EXPECT_EQ(ended.signal, SIGKILL) << "exit " << ended.exit_code << ": " << ended.err;
        // The rest of the keys go nowhere; the typing program is never
        // killed, so that no key stays held down for the next round.
        // (If it found no display, no key was pressed: the check below holds
        // all the same.)
        const ProcessResult typed = keyboard.wait(60s);
        EXPECT_TRUE(typed.exit_code == 0 || kavro_test::xdotool_found_no_display(typed)) << typed.err;
        if (typed.exit_code != 0) std::printf("kill %d: the keys found no display\n", kill);

        const double found = check_file(w);
        const std::size_t before = left;
        left = temporaries().size();
        if (found != volume) ++changed;
        if (round_tenth(found) != found) ++unrounded;
        std::printf("kill %2d: %2zu keys (%3ld%% up, %2ld ms apart) from %s, killed after %4ld ms: %s%s\n", kill,
                    ups.size(), up_percent, delay_ms, number_text(volume).c_str(), kill_after_ms,
                    number_text(found).c_str(), left > before ? ", a temporary file left" : "");
        std::fflush(stdout);
        if (::testing::Test::HasFatalFailure()) return;
        volume = found;
    }
    std::printf("%d of %d kills changed the volume, %d left it unrounded, %zu left a temporary file\n", changed, kKills,
                unrounded, left);
    // If no kill ever met a saved step, the run showed nothing.
    EXPECT_GT(changed, 0) << "no kill came after a volume step";

    // A normal start after all that: it reads the file (not a temporary),
    // steps from its value, saves, and ends normally.
    std::optional<Process> started;
    const auto window = start(started);
    ASSERT_TRUE(window);
    Process& kavro = *started;
    EXPECT_EQ(kavro_test::read_text(config_), file_text(volume));
    const bool up = volume < 0.5;
    ASSERT_EQ(xdotool({"windowfocus", "--sync", *window}).exit_code, 0);
    ASSERT_EQ(xdotool({"key", up ? "Up" : "Down"}).exit_code, 0);
    const std::string stepped = file_text(walk(volume, {up}).last);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (kavro_test::read_text(config_) != stepped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(kavro_test::read_text(config_), stepped);
    ASSERT_EQ(xdotool({"key", "alt+x"}).exit_code, 0);
    const ProcessResult closed = kavro.wait(30s);
    EXPECT_EQ(closed.exit_code, 0) << closed.err;
    EXPECT_EQ(kavro_test::read_text(config_), stepped);
    EXPECT_EQ(temporaries().size(), left) << "the program touched the temporary files of the killed runs";
    const std::string log = kavro_test::read_text(cwd_ / "KavroErrors.log");
    EXPECT_EQ(log, "") << "the program reported failures";
}

}  // namespace
