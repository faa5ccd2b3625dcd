// The display title and the stream address read from information records.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "sound.h"

namespace {

using nlohmann::json;

struct TitleCase {
    json entries;  // "title" and "uploader" as the record holds them
    std::optional<std::string> title;
};

TEST(ReadInfo, ComposesTheDisplayTitle)
{
    const TitleCase cases[] = {
        {{{"title", "Song"}, {"uploader", "Band"}}, "Song (Band)"},
        {{{"title", "Song"}}, "Song"},
        {{{"uploader", "Band"}}, "Band"},
        {json::object(), std::nullopt},
        {{{"title", nullptr}, {"uploader", "Band"}}, "Band"},
        {{{"title", "Song"}, {"uploader", nullptr}}, "Song"},
        {{{"title", nullptr}, {"uploader", nullptr}}, std::nullopt},
        {{{"title", "Song"}, {"uploader", ""}}, "Song ()"},
        {{{"uploader", ""}}, ""},
        {{{"title", ""}, {"uploader", "Band"}}, " (Band)"},
        {{{"title", "Caf\u00E9 \u266B"}, {"uploader", "\u00C9dith"}}, "Caf\u00E9 \u266B (\u00C9dith)"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.entries.dump());
        json info = c.entries;
        info["formats"] = json::array({{{"url", "http://example.com/a"}}});
        sound::title = "left from before";
        EXPECT_EQ(sound::read_info(info), "http://example.com/a");
        EXPECT_EQ(sound::title, c.title);
    }
}

TEST(ReadInfo, ReturnsTheLastFormatsAddressWhateverItIs)
{
    const json one = {{"formats", json::array({{{"url", "http://a/1"}, {"vcodec", "none"}}})}};
    EXPECT_EQ(sound::read_info(one), "http://a/1");

    const json several = {
        {"title", "T"},
        {"formats", json::array({{{"url", "http://a/audio"}, {"abr", 256}, {"vcodec", "none"}},
                                 {{"url", "http://a/video-only"}, {"acodec", "none"}},
                                 {{"url", "http://a/last"}, {"abr", 8}}})},
        {"url", "http://a/not-this-one"}};
    EXPECT_EQ(sound::read_info(several), "http://a/last");
}

struct FailureCase {
    json info;
    std::string text;
};

TEST(ReadInfo, FailsOnMissingFormatsWithTheTitleAlreadySet)
{
    const FailureCase cases[] = {
        {{{"title", "T"}, {"uploader", "U"}, {"url", "http://a/direct"}}, "'formats'"},
        {{{"title", "T"}, {"uploader", "U"}, {"entries", json::array()}}, "'formats'"},
        {{{"title", "T"}, {"uploader", "U"}, {"formats", json::array()}},
         "list index out of range"},
        {{{"title", "T"},
          {"uploader", "U"},
          {"formats", json::array({{{"url", "http://a/1"}}, {{"format_id", "2"}}})}},
         "'url'"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.info.dump());
        sound::title = std::nullopt;
        try {
            sound::read_info(c.info);
            ADD_FAILURE() << "no failure";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(sound::title, "T (U)");
    }
}

// A record whose entries are of another kind than the program reads fails
// with the program's own text, not the JSON library's.
TEST(ReadInfo, EntriesOfAnotherKindFailWithTheirOwnText)
{
    const json formats = json::array({{{"url", "http://a/1"}}});
    const FailureCase cases[] = {
        {{{"title", 5}, {"formats", formats}}, "the entry 'title' is not a text"},
        {{{"title", json::array()}, {"uploader", "U"}, {"formats", formats}},
         "the entry 'title' is not a text"},
        {{{"title", "T"}, {"uploader", true}, {"formats", formats}},
         "the entry 'uploader' is not a text"},
        {{{"uploader", json::object()}, {"formats", formats}}, "the entry 'uploader' is not a text"},
        {{{"formats", json::array({{{"url", 1}}})}}, "the entry 'url' of the last format is not a text"},
        {{{"formats", json::array({{{"url", "http://a/1"}}, {{"url", nullptr}}})}},
         "the entry 'url' of the last format is not a text"},
        {{{"formats", {{"url", "http://a/1"}}}}, "the entry 'formats' is not a list"},
        {{{"formats", json::array({"http://a/1"})}}, "the last format is not a mapping"},
        {json::array({{{"formats", formats}}}), "the information record is not a mapping"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.info.dump());
        try {
            sound::read_info(c.info);
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(ReadInfo, EachRecordSetsTheTitleAnew)
{
    sound::read_info({{"title", "First"}, {"formats", json::array({{{"url", "u"}}})}});
    EXPECT_EQ(sound::title, "First");
    sound::read_info({{"formats", json::array({{{"url", "u"}}})}});
    EXPECT_EQ(sound::title, std::nullopt);
    sound::read_info({{"uploader", "Second"}, {"formats", json::array({{{"url", "u"}}})}});
    EXPECT_EQ(sound::title, "Second");
}

}  // namespace
