// The extractor object in its helper process, run with stand-in youtube-dl
// modules made by the test: what travels to the module and back, failures,
// and what happens when a piece is missing or the helper dies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "sound.h"
#include "support/test_server.h"
#include "youtube_dl/youtube_dl.h"

namespace {

using nlohmann::json;
using youtube_dl::YoutubeDL;

const json params = {{"outtmpl", "%(title)s [%(extractor)s '%(id)s].%(ext)s"}, {"quiet", true}};

// A stand-in for the youtube-dl package: what it was given comes back in
// the record, and a few addresses make it fail.
const char* const fake_module = R"(import datetime, json, os
from . import utils

class Thing:
    def __str__(self):
        return "a thing"

class YoutubeDL:
    created = 0

    def __init__(self, *args, **kwargs):
        YoutubeDL.created += 1
        self.init = [list(args), kwargs]

    def extract_info(self, url, *args, **kwargs):
        if url == "fake://download-error":
            raise utils.DownloadError("ERROR: [fake] no such page")
        if url == "fake://value-error":
            raise ValueError("something odd: 42")
        if url == "fake://key-error":
            raise KeyError("formats")
        if url == "fake://exit":
            os._exit(3)
        if url == "fake://formats":
            # youtube-dl would rank these from the last to the first.
            return {"id": "f", "formats": [
                {"format_id": "muxed", "url": "http://h/muxed.mp4"},
                {"format_id": "video", "url": "http://h/video.mp4", "acodec": "none"},
                {"format_id": "audio", "url": "http://h/audio.m4a", "vcodec": "none"},
                "not a mapping"]}
        if url == "fake://what-was-given":
            # What the extractor object and this call were given, as the
            # title and the one format's address.
            return {"title": json.dumps(self.init, sort_keys=True),
                    "formats": [{"url": json.dumps([list(args), kwargs], sort_keys=True)}]}
        if url == "fake://odd-values":
            return {"when": datetime.date(2021, 6, 6), "raw": b"ab", "nan": float("nan"),
                    "set": frozenset([1]), "tuple": (1, "x"), 5: "int key",
                    "lone": "a\udcffb", "nested": [{"thing": Thing()}]}
        return {"module": __name__, "init": self.init, "args": list(args), "kwargs": kwargs,
                "created": YoutubeDL.created, "code_points": [ord(c) for c in url]}
)";

const char* const fake_utils = R"(class DownloadError(Exception):
    pass
)";

void write_file(const std::filesystem::path& file, const std::string& text, bool executable)
{
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of this statement. The text is then written
    // out before the file is run, and Linux refuses to execute a file still open for writing.
    std::ofstream(file, std::ios::binary) << text;
    if (executable) {
        ::chmod(file.c_str(), 0755);
    }
}

// Sets PATH to a folder of the test's own, and PYTHONPATH as asked; puts
// both back afterwards.
class Environment {
public:
    Environment()
    {
        for (const char* name : {"PATH", "PYTHONPATH"}) {
            const char* value = std::getenv(name);
            // Copied before the variable is changed, as getenv's pointer need not stay valid after
            // setenv. No value records that the variable was not set, which differs from set but
            // empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("PATH", bin().c_str(), 1);
        ::unsetenv("PYTHONPATH");
        ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    }
    ~Environment()
    {
        // Runs before dir_ is destroyed, so PATH no longer names the folder when it is removed.
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    std::filesystem::path bin() const { return dir_.path() / "bin"; }
    std::filesystem::path modules() const { return dir_.path() / "modules"; }

    // A program `name` on PATH whose first line is `first_line`.
    void program(const std::string& name, const std::string& first_line) const
    {
        // Only the first line matters, as it names the interpreter; the print would show up if the
        // program itself were run.
        write_file(bin() / name, first_line + "\nprint('not run')\n", true);
    }

    // A stand-in package `name`, found through PYTHONPATH by a Python run
    // without its site folders (-S), where the real yt-dlp is not found.
    void module(const std::string& name) const
    {
        // Both files are needed: the package imports utils from its own folder as it loads.
        write_file(modules() / name / "__init__.py", fake_module, false);
        write_file(modules() / name / "utils.py", fake_utils, false);
        ::setenv("PYTHONPATH", modules().c_str(), 1);
    }

    // The usual set-up: yt-dlp on PATH, run by a Python without its site
    // folders, and the stand-in yt_dlp package.
    void yt_dlp() const
    {
        program("yt-dlp", "#!/usr/bin/python3 -S");
        module("yt_dlp");
    }

private:
    kavro_test::TempDir dir_{"kavro-ydl"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Helper, PassesExactlyTheParamsAndTheKeywordsAndKeepsOneObject)
{
    Environment env;
    env.yt_dlp();

    YoutubeDL ydl(params);
    const json first = ydl.extract_info("fake://page", false, false);
    EXPECT_EQ(first["module"], "yt_dlp");
    EXPECT_EQ(first["init"], json::array({json::array({params}), json::object()}));
    EXPECT_EQ(first["args"], json::array());
    EXPECT_EQ(first["kwargs"], json({{"download", false}, {"process", false}}));
    // Counted in the class, inside the helper process: a second extractor object would make it 2,
    // and a new process would start again at 1, which the pid check below catches.
    EXPECT_EQ(first["created"], 1);
    const long pid = ydl.helper_pid();
    const std::uint64_t object = ydl.object_id();
    EXPECT_GT(pid, 0);
    EXPECT_NE(object, 0u);

    const json second = ydl.extract_info("fake://other", true, true);
    EXPECT_EQ(second["kwargs"], json({{"download", true}, {"process", true}}));
    EXPECT_EQ(second["created"], 1);
    EXPECT_EQ(ydl.helper_pid(), pid);
    EXPECT_EQ(ydl.object_id(), object);
}

// What ydl_url itself passes: the two parameters of the extractor object,
// and downloading and processing off.
TEST(Helper, YdlUrlPassesExactlyItsParamsAndKeywords)
{
    Environment env;
    env.yt_dlp();
    // sound keeps its extractor object between calls. Dropping it here makes ydl_url build a new
    // one under this Environment.
    sound::ydl.reset();
    const std::string given = sound::ydl_url("fake://what-was-given");
    const std::string created = sound::title.value_or("");
    // Dropped again, so that no later test meets an object whose helper was started from this
    // test's folder.
    sound::ydl.reset();
    sound::title.reset();
    EXPECT_EQ(json::parse(created),
              json::array({json::array({{{"outtmpl", "%(title)s [%(extractor)s '%(id)s].%(ext)s"},
                                         {"quiet", true}}}),
                           json::object()}));
    EXPECT_EQ(json::parse(given), json::array({json::array(), {{"download", false}, {"process", false}}}));
}

// With yt_dlp the formats come back in youtube-dl's order, lowest first;
// with youtube_dl as its extractor built them. Nothing else changes.
TEST(Helper, YtDlpsFormatsComeInYoutubeDlsOrder)
{
    const auto ids = [](const json& record) {
        std::vector<std::string> out;
        for (const json& f : record["formats"]) {
            // An entry that is no mapping is shown as its JSON text, which is why it appears with
            // quotes in the expected lists.
            out.push_back(f.is_object() ? f["format_id"].get<std::string>() : f.dump());
        }
        return out;
    };
    {
        Environment env;
        env.yt_dlp();
        const json record = YoutubeDL(params).extract_info("fake://formats", false, false);
        EXPECT_EQ(ids(record), (std::vector<std::string>{"\"not a mapping\"", "audio", "video", "muxed"}));
        EXPECT_EQ(record["id"], "f");
        // Only id and formats: the reordering adds no key of its own.
        EXPECT_EQ(record.size(), 2u);
        EXPECT_EQ(record["formats"][3], json({{"format_id", "muxed"}, {"url", "http://h/muxed.mp4"}}));
    }
    {
        // A new Environment after the first has put the variables back, so yt-dlp is neither on
        // PATH nor importable here.
        Environment env;
        env.program("youtube-dl", "#!/usr/bin/python3 -S");
        env.module("youtube_dl");
        const json record = YoutubeDL(params).extract_info("fake://formats", false, false);
        EXPECT_EQ(ids(record), (std::vector<std::string>{"muxed", "video", "audio", "\"not a mapping\""}));
    }
}

TEST(Helper, TheAddressTravelsAsData)
{
    Environment env;
    env.yt_dlp();
    YoutubeDL ydl(params);

    // Quotes, a shell's special characters, control characters, non-ASCII
    // text and a byte that is not UTF-8 (which Python carries as U+DC00 +
    // the byte, as it does for its own command line).
    const std::string url = "fake://\"'$(touch x);`x` \\n\\\n\t\x01\x7F\u00E9\U0001F600\xFF";
    const json record = ydl.extract_info(url, false, false);
    // The record holds one number for each character, and a char in a json array is stored as its
    // number too. The last byte, 0xFF, is not UTF-8 and becomes 0xDC00 + 0xFF = 0xDCFF.
    const json expected = json::array({'f', 'a', 'k', 'e', ':', '/', '/', '"', '\'', '$', '(',
                                       't', 'o', 'u', 'c', 'h', ' ', 'x', ')', ';', '`', 'x',
                                       '`', ' ', '\\', 'n', '\\', '\n', '\t', 1, 0x7F, 0xE9,
                                       0x1F600, 0xDCFF});
    EXPECT_EQ(record["code_points"], expected);
}

TEST(Helper, FailuresComeBackWithTheirOwnText)
{
    Environment env;
    env.yt_dlp();
    YoutubeDL ydl(params);

    try {
        ydl.extract_info("fake://download-error", false, false);
        ADD_FAILURE() << "no failure";
    } catch (const youtube_dl::DownloadError& e) {
        // The text must be the Python message alone, with no class name or traceback around it.
        EXPECT_STREQ(e.what(), "ERROR: [fake] no such page");
    }
    try {
        ydl.extract_info("fake://value-error", false, false);
        ADD_FAILURE() << "no failure";
    } catch (const youtube_dl::ExtractorError& e) {
        EXPECT_STREQ(e.what(), "something odd: 42");
    }
    try {
        ydl.extract_info("fake://key-error", false, false);
        ADD_FAILURE() << "no failure";
    } catch (const youtube_dl::ExtractorError& e) {
        // Python's text for a KeyError is the quoted form of the key, so the quotes belong to the
        // message.
        EXPECT_STREQ(e.what(), "'formats'");
    }
    // The helper and its object carry on.
    EXPECT_EQ(ydl.extract_info("fake://page", false, false)["created"], 1);
}

TEST(Helper, ValuesThatJsonCannotCarryArriveAsText)
{
    Environment env;
    env.yt_dlp();
    YoutubeDL ydl(params);

    const json record = ydl.extract_info("fake://odd-values", false, false);
    EXPECT_EQ(record["when"], "2021-06-06");
    EXPECT_EQ(record["raw"], "b'ab'");
    // JSON has no NaN, so it travels as a word and not as a number.
    EXPECT_EQ(record["nan"], "nan");
    EXPECT_EQ(record["set"], "frozenset({1})");
    // A tuple does have a JSON form and stays a list; only what has none turns into text.
    EXPECT_EQ(record["tuple"], json::array({1, "x"}));
    // JSON keys are strings, so the integer key 5 becomes "5".
    EXPECT_EQ(record["5"], "int key");
    // A lone surrogate cannot be written as UTF-8; the replacement character takes its place and
    // the text around it stays.
    EXPECT_EQ(record["lone"], "a\uFFFDb");
    // The conversion reaches into lists and mappings, and uses the object's own __str__.
    EXPECT_EQ(record["nested"], json::array({{{"thing", "a thing"}}}));
}

TEST(Helper, PrefersYtDlpAndFallsBackOnYoutubeDl)
{
    {
        Environment env;
        env.yt_dlp();
        // Both packages can now be imported, so the result shows which one is tried first.
        env.module("youtube_dl");
        EXPECT_EQ(YoutubeDL(params).extract_info("fake://page", false, false)["module"], "yt_dlp");
    }
    {
        // Only a youtube-dl program and module.
        Environment env;
        env.program("youtube-dl", "#!/usr/bin/python3 -S");
        env.module("youtube_dl");
        EXPECT_EQ(YoutubeDL(params).extract_info("fake://page", false, false)["module"],
                  "youtube_dl");
    }
}

TEST(Helper, TheInterpreterComesFromTheProgramsFirstLine)
{
    // "env" looks python3 up on PATH.
    Environment env;
    // PATH normally holds only the test's folder, where env would find no python3, so /usr/bin is
    // added below. It goes last, so that the test's yt-dlp is still found first.
    env.program("yt-dlp", "#!/usr/bin/env python3");
    env.module("yt_dlp");
    ::setenv("PATH", (env.bin().string() + ":/usr/bin").c_str(), 1);
    EXPECT_EQ(YoutubeDL(params).extract_info("fake://page", false, false)["module"], "yt_dlp");
}

struct MissingCase {
    const char* name;
    std::optional<std::string> first_line;  // of the yt-dlp program; none: no program
    const char* text;                       // the start of the failure's text
};

TEST(Helper, AMissingPieceFailsWithAClearText)
{
    // /etc/passwd exists but cannot be executed, and /usr/bin has execute permission but is a
    // folder, so a check for existence or for permission alone would let one of them through.
    // /bin/false does start, and ends with status 1 before it answers.
    const MissingCase cases[] = {
        {"no program", std::nullopt, "yt-dlp is not installed: no yt-dlp or youtube-dl program"},
        {"no interpreter line", "print('hello')", "cannot tell which Python runs "},
        {"no interpreter", "#!/nonexistent/python3",
         "yt-dlp cannot run: the interpreter /nonexistent/python3 named on the first line of "},
        {"interpreter not executable", "#!/etc/passwd",
         "yt-dlp cannot run: the interpreter /etc/passwd named on the first line of "},
        {"interpreter is a folder", "#!/usr/bin",
         "yt-dlp cannot run: the interpreter /usr/bin named on the first line of "},
        {"no module", "#!/usr/bin/python3 -S",
         "yt-dlp is not installed: /usr/bin/python3 can import neither yt_dlp nor youtube_dl"},
        {"helper ends at once", "#!/bin/false",
         "youtube-dl helper ended unexpectedly (exit status 1)"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the program of the case before is gone; "no program" needs
        // an empty PATH folder.
        Environment env;
        if (c.first_line) {
            env.program("yt-dlp", *c.first_line);
        }
        try {
            // The constructor itself must fail; no address has been asked for yet.
            YoutubeDL ydl(params);
            ADD_FAILURE() << "no failure";
        } catch (const youtube_dl::DownloadError& e) {
            // Caught ahead of the general type, so a broken set-up must not look like a page that
            // could not be extracted.
            ADD_FAILURE() << "a download error: " << e.what();
        } catch (const youtube_dl::ExtractorError& e) {
            ADD_FAILURE() << "an extractor error: " << e.what();
        } catch (const std::runtime_error& e) {
            // rfind from position 0 matches only at the start. The rest may hold the program's
            // path, which changes with the temporary folder.
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
    }
}

TEST(Helper, AHelperThatDiesFailsThisCallAndEveryLaterOne)
{
    Environment env;
    env.yt_dlp();
    YoutubeDL ydl(params);
    const std::string text = "youtube-dl helper ended unexpectedly (exit status 3)";
    // The first address ends the helper with os._exit(3), before it can answer. The second would
    // succeed on a living helper, so the same text again shows that no new one is started.
    for (const char* url : {"fake://exit", "fake://page"}) {
        try {
            ydl.extract_info(url, false, false);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            // text is a std::string, so this compares characters and not pointers.
            EXPECT_EQ(e.what(), text);
        }
    }
}

}  // namespace
