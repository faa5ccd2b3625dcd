// The identity record and the preferences holder's load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application.h"
#include "config_support.h"
#include "globals.h"
#include "platform/platform.h"

namespace {

using namespace config_test;

TEST(PrefsApplication, IdentityRecord) {
    EXPECT_EQ(application::shortname, "Kavro");
    EXPECT_EQ(application::name, "Kavro");
    EXPECT_EQ(application::version, "0.1");
    EXPECT_FALSE(application::author.empty());
}

// In the texts below "{root}" stands for the sandbox's folder; paths are
// relative to it. A file text "<folder>" makes a folder at that path.
struct LoadCase {
    std::string name;
    std::map<std::string, std::string> files{};
    std::optional<std::string> xdg = "{root}/xdg";  // none: unset
    std::optional<std::string> config_file{};       // KAVRO_CONFIG_FILE; none: unset
    std::map<std::string, std::string> written{};   // files that load writes, with their text
    std::vector<std::string> untouched{};           // files that keep their inode and modification time
    std::string volume = "1.0";                     // the text of "volume" after load
    std::optional<std::string> confpath{};          // expected confpath, when checked
    bool save_fails = false;
    std::vector<std::string> logged{};              // texts the error stream must hold; none: it stays empty
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::string expand(const std::string& text, const fs::path& root) {
    std::string out = text;
    for (std::size_t at; (at = out.find("{root}")) != std::string::npos;) out.replace(at, 6, root.string());
    return out;
}

class PrefsLoad : public ::testing::TestWithParam<LoadCase> {
protected:
    Sandbox sandbox;
    fs::path old_cwd = fs::current_path();
    void TearDown() override {
        globals::prefs.reset();
        globals::confpath.clear();
        fs::current_path(old_cwd);
    }
};

TEST_P(PrefsLoad, Case) {
    const LoadCase& c = GetParam();
    std::map<std::string, Identity> before;
    for (const auto& [path, text] : c.files) {
        const fs::path full = sandbox.root / path;
        if (text == "<folder>") {
            fs::create_directories(full);
            continue;
        }
        write_file(full, text);
        age(full);
        before[path] = identity(full);
    }
    if (c.xdg) {
        ::setenv("XDG_CONFIG_HOME", expand(*c.xdg, sandbox.root).c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    if (c.config_file) ::setenv("KAVRO_CONFIG_FILE", expand(*c.config_file, sandbox.root).c_str(), 1);
    fs::create_directories(sandbox.root / "cwd");
    fs::current_path(sandbox.root / "cwd");

    ::testing::internal::CaptureStderr();
    if (c.save_fails) {
        EXPECT_THROW(globals::load(sandbox.site), fs::filesystem_error);
    } else {
        EXPECT_NO_THROW(globals::load(sandbox.site));
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (c.logged.empty()) {
        EXPECT_EQ(logged, "");
    }
    for (const std::string& text : c.logged) {
        EXPECT_NE(logged.find(expand(text, sandbox.root)), std::string::npos) << logged;
        // One line.
        EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
    }
    ASSERT_NE(globals::prefs, nullptr);
    EXPECT_EQ(config::to_text((*globals::prefs)["volume"]), c.volume);
    if (c.confpath) {
        EXPECT_EQ(globals::confpath, expand(*c.confpath, sandbox.root));
    }
    EXPECT_EQ(globals::confpath, globals::prefs->user_config_dir());

    for (const auto& [path, text] : c.written) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_file(sandbox.root / path), text);
        EXPECT_EQ(permission_bits(sandbox.root / path), 0600u);
    }
    for (const auto& path : c.untouched) {
        SCOPED_TRACE(path);
        EXPECT_EQ(identity(sandbox.root / path), before.at(path));
        EXPECT_EQ(read_file(sandbox.root / path), c.files.at(path));
    }
    // Nothing else appears in the sandbox.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = fs::relative(entry.path(), sandbox.root).string();
        EXPECT_TRUE(c.files.count(path) || c.written.count(path)) << "unexpected file " << path;
    }
}

const std::string user = "xdg/Kavro/config.json";
const std::string site = "site/Kavro/config.json";

INSTANTIATE_TEST_SUITE_P(
    Table, PrefsLoad,
    ::testing::Values(
        LoadCase{.name = "first_run_creates_folders",
                 .xdg = "{root}/xdg/deeper",
                 .written = {{"xdg/deeper/Kavro/config.json", R"({"volume": 1.0})"}},
                 .confpath = "{root}/xdg/deeper/Kavro"},
        LoadCase{.name = "home_config_without_xdg",
                 .xdg = std::nullopt,
                 .written = {{"home/.config/Kavro/config.json", R"({"volume": 1.0})"}},
                 .confpath = "{root}/home/.config/Kavro"},
        LoadCase{.name = "text_form_untouched",
                 .files = {{user, R"({"volume": 0.5})"}},
                 .untouched = {user},
                 .volume = "0.5"},
        LoadCase{.name = "other_keys_untouched",
                 .files = {{user, R"({"a": 1, "volume": 0.3, "b": {"c": [true, null, "\u00e9"]}})"}},
                 .untouched = {user},
                 .volume = "0.3"},
        LoadCase{.name = "other_keys_written_back",
                 .files = {{user, R"({"b": 2, "a": "x"})"}},
                 .written = {{user, R"({"b": 2, "a": "x", "volume": 1.0})"}}},
        LoadCase{.name = "indented_layout_rewritten",
                 .files = {{user, "{\n    \"volume\": 0.5,\n    \"a\": [1,2]\n}\n"}},
                 .written = {{user, R"({"volume": 0.5, "a": [1, 2]})"}},
                 .volume = "0.5"},
        LoadCase{.name = "final_line_break_rewritten",
                 .files = {{user, "{\"volume\": 0.5}\n"}},
                 .written = {{user, R"({"volume": 0.5})"}},
                 .volume = "0.5"},
        LoadCase{.name = "missing_blank_rewritten",
                 .files = {{user, R"({"volume":0.5})"}},
                 .written = {{user, R"({"volume": 0.5})"}},
                 .volume = "0.5"},
        LoadCase{.name = "number_form_rewritten",
                 .files = {{user, R"({"volume": 5.0E-1, "s": "caf)" "\xC3\xA9" R"("})"}},
                 .written = {{user, R"({"volume": 0.5, "s": "caf\u00e9"})"}},
                 .volume = "0.5"},
        LoadCase{.name = "integer_one_stays_integer",
                 .files = {{user, R"({"volume": 1})"}},
                 .untouched = {user},
                 .volume = "1"},
        LoadCase{.name = "integer_zero_stays_integer",
                 .files = {{user, R"({"volume": 0})"}},
                 .untouched = {user},
                 .volume = "0"},
        LoadCase{.name = "text_volume_unchanged",
                 .files = {{user, R"({"volume": "loud"})"}},
                 .untouched = {user},
                 .volume = R"("loud")"},
        LoadCase{.name = "boolean_volume_unchanged",
                 .files = {{user, R"({"volume": false})"}},
                 .untouched = {user},
                 .volume = "false"},
        LoadCase{.name = "null_volume_unchanged",
                 .files = {{user, R"({"volume": null})"}},
                 .untouched = {user},
                 .volume = "null"},
        LoadCase{.name = "list_volume_unchanged",
                 .files = {{user, R"({"volume": [0.5]})"}},
                 .untouched = {user},
                 .volume = "[0.5]"},
        LoadCase{.name = "object_volume_unchanged",
                 .files = {{user, R"({"volume": {"level": 0.5}})"}},
                 .untouched = {user},
                 .volume = R"({"level": 0.5})"},
        // A target that is skipped keeps its old text beside it when the
        // first save replaces it, and the log says where.
        LoadCase{.name = "invalid_json_kept_and_replaced",
                 .files = {{user, R"({"volume": 0.3, "theme": "dark", "keep": [1,2,3],})"}},
                 .written = {{user, R"({"volume": 1.0})"},
                             {user + ".bad", R"({"volume": 0.3, "theme": "dark", "keep": [1,2,3],})"}},
                 .logged = {"{root}/" + user + ".bad"}},
        LoadCase{.name = "byte_order_mark_kept_and_replaced",
                 .files = {{user, "\xEF\xBB\xBF{\"volume\": 0.5}"}},
                 .written = {{user, R"({"volume": 1.0})"}, {user + ".bad", "\xEF\xBB\xBF{\"volume\": 0.5}"}},
                 .logged = {"{root}/" + user + ".bad"}},
        LoadCase{.name = "too_deep_nesting_kept_and_replaced",
                 .files = {{user, "{\"volume\": 0.5, \"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}"}},
                 .written = {{user, R"({"volume": 1.0})"},
                             {user + ".bad",
                              "{\"volume\": 0.5, \"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}"}},
                 .logged = {"{root}/" + user + ".bad"}},
        LoadCase{.name = "config_file_naming_a_text_file_kept",
                 .files = {{user, R"({"volume": 0.7})"}, {"notes.txt", "shopping: milk, eggs\n"}},
                 .config_file = "{root}/notes.txt",
                 .written = {{"notes.txt", R"({"volume": 0.7})"}, {"notes.txt.bad", "shopping: milk, eggs\n"}},
                 .untouched = {user},
                 .volume = "0.7",
                 .logged = {"{root}/notes.txt.bad"}},
        LoadCase{.name = "older_kept_file_replaced",
                 .files = {{user, "new mistake"}, {user + ".bad", "old mistake"}},
                 .written = {{user, R"({"volume": 1.0})"}, {user + ".bad", "new mistake"}},
                 .logged = {"{root}/" + user + ".bad"}},
        LoadCase{.name = "invalid_target_kept_and_replaced_with_site_values",
                 .files = {{site, R"({"volume": 0.2})"}, {user, "not json"}},
                 .written = {{user, R"({"volume": 0.2})"}, {user + ".bad", "not json"}},
                 .untouched = {site},
                 .volume = "0.2",
                 .logged = {"{root}/" + user + ".bad"}},
        // An empty file holds nothing to keep.
        LoadCase{.name = "empty_target_replaced", .files = {{user, ""}}, .written = {{user, R"({"volume": 1.0})"}}},
        // A skipped site file is never written, nor kept.
        LoadCase{.name = "invalid_site_file_left_alone",
                 .files = {{site, "not json"}, {user, R"({"volume": 0.7})"}},
                 .untouched = {site, user},
                 .volume = "0.7"},
        LoadCase{.name = "user_file_wins_over_site_file",
                 .files = {{site, R"({"volume": 0.2, "s": 1})"}, {user, R"({"volume": 0.7})"}},
                 .written = {{user, R"({"volume": 0.7, "s": 1})"}},
                 .untouched = {site},
                 .volume = "0.7"},
        LoadCase{.name = "site_file_only_is_never_written",
                 .files = {{site, "{\"volume\":0.2}\n"}},
                 .written = {{user, R"({"volume": 0.2})"}},
                 .untouched = {site},
                 .volume = "0.2"},
        LoadCase{.name = "unreadable_site_file_skipped",
                 .files = {{site, "<folder>"}, {user, R"({"volume": 0.7})"}},
                 .untouched = {user},
                 .volume = "0.7"},
        LoadCase{.name = "config_file_one_path",
                 .files = {{user, R"({"volume": 0.7, "u": 1})"}},
                 .config_file = "{root}/env/sub/one.json",
                 .written = {{"env/sub/one.json", R"({"volume": 0.7, "u": 1})"}},
                 .untouched = {user},
                 .volume = "0.7"},
        LoadCase{.name = "config_file_overrides_user_file",
                 .files = {{user, R"({"volume": 0.7, "u": 1})"}, {"one.json", R"({"volume": 0.4})"}},
                 .config_file = "{root}/one.json",
                 .written = {{"one.json", R"({"volume": 0.4, "u": 1})"}},
                 .untouched = {user},
                 .volume = "0.4"},
        LoadCase{.name = "config_file_several_paths",
                 .files = {{"a.json", R"({"volume": 0.1, "a": 1})"}, {"b.json", R"({"b": 2, "volume": 0.6})"}},
                 .config_file = "{root}/a.json::{root}/missing.json:{root}/b.json:{root}/c/d.json",
                 .written = {{"c/d.json", R"({"volume": 0.6, "a": 1, "b": 2})"}},
                 .untouched = {"a.json", "b.json"},
                 .volume = "0.6"},
        LoadCase{.name = "config_file_only_last_path_written",
                 .files = {{"a.json", R"({"a": 1})"}, {"b.json", R"({"volume": 0.6})"}},
                 .config_file = "{root}/a.json:{root}/b.json",
                 .written = {{"b.json", R"({"a": 1, "volume": 0.6})"}},
                 .untouched = {"a.json"},
                 .volume = "0.6"},
        LoadCase{.name = "config_file_empty_fails_first_save",
                 .files = {{user, R"({"volume": 0.7})"}},
                 .config_file = "",
                 .untouched = {user},
                 .volume = "0.7",
                 .save_fails = true},
        LoadCase{.name = "xdg_empty_is_relative",
                 .xdg = "",
                 .written = {{"cwd/Kavro/config.json", R"({"volume": 1.0})"}},
                 .confpath = "Kavro"},
        LoadCase{.name = "target_folder_is_a_plain_file",
                 .files = {{"plain", "x"}},
                 .xdg = "{root}/plain",
                 .untouched = {"plain"},
                 .save_fails = true}),
    [](const auto& info) { return info.param.name; });

// On macOS the error stream goes to errors.log in confpath, from the run on
// which that folder exists; the decision follows the operating system's name.
class PrefsErrorLog : public ::testing::Test {
protected:
    Sandbox sandbox;

    // Loads in a child process that reports itself as `os` and writes a line
    // to its error stream; returns what reached the child's own stderr.
    std::string run(const char* os) {
        const fs::path captured = sandbox.root / "stderr.txt";
        const pid_t child = ::fork();
        if (child == 0) {
            std::FILE* out = std::freopen(captured.c_str(), "w", stderr);
            if (!out) ::_exit(2);
            platform::set_os_name(os);
            try {
                globals::load(sandbox.site);
            } catch (...) {
                ::_exit(3);
            }
            std::fputs("error line\n", stderr);
            std::fflush(stderr);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return read_file(captured).value_or("");
    }
};

TEST_F(PrefsErrorLog, MacOsRedirectsFromTheSecondRun) {
    const fs::path log = sandbox.xdg / "Kavro" / "errors.log";
    EXPECT_EQ(run("Darwin"), "error line\n");  // first run: no folder yet
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(run("Darwin"), "");
    EXPECT_EQ(read_file(log), "error line\n");
    EXPECT_EQ(run("Darwin"), "");
    EXPECT_EQ(read_file(log), "error line\nerror line\n");  // appended
}

TEST_F(PrefsErrorLog, MacOsStartedWithoutAnErrorStreamStillLogs) {
    const fs::path log = sandbox.xdg / "Kavro" / "errors.log";
    run("Darwin");  // the first run makes the folder
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(STDERR_FILENO);
        platform::set_os_name("Darwin");
        try {
            globals::load(sandbox.site);
        } catch (...) {
            ::_exit(3);
        }
        // The log is the error stream, and programs started later inherit it.
        if (::fcntl(STDERR_FILENO, F_GETFD) != 0) ::_exit(4);
        std::fputs("error line\n", stderr);
        std::fflush(stderr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(log), "error line\n");
}

TEST_F(PrefsErrorLog, OtherSystemsKeepTheErrorStream) {
    EXPECT_EQ(run("Linux"), "error line\n");
    EXPECT_EQ(run("Linux"), "error line\n");
    EXPECT_FALSE(fs::exists(sandbox.xdg / "Kavro" / "errors.log"));
}

}  // namespace
