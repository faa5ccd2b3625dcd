// The window title once a media page was resolved: from the information
// record's "title" and "uploader" to the text of the title bar.
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "GUI/main.h"
#include "sound.h"

namespace {

struct TitleCase {
    const char* name;
    nlohmann::json entries;  // "title" and "uploader" as the record holds them
    std::string shown;       // the window title, as UTF-8
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class GuiMediaTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(GuiMediaTitle, JoinsDisplayTitleNameAndVersion) {
    nlohmann::json info = GetParam().entries;
    info["formats"] = nlohmann::json::array({{{"url", "http://127.0.0.1/a"}}});
    sound::read_info(info);
    ASSERT_TRUE(sound::title.has_value());
    EXPECT_EQ(GUI::main::media_title(*sound::title).utf8_string(), GetParam().shown);
    sound::title.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuiMediaTitle,
    testing::Values(
        TitleCase{"title_only", {{"title", "Song"}}, "Song - Kavro V0.1"},
        TitleCase{"uploader_only", {{"uploader", "Band"}}, "Band - Kavro V0.1"},
        TitleCase{"both", {{"title", "Song"}, {"uploader", "Band"}}, "Song (Band) - Kavro V0.1"},
        TitleCase{"empty_title", {{"title", ""}}, " - Kavro V0.1"},
        TitleCase{"empty_uploader", {{"title", "Song"}, {"uploader", ""}}, "Song () - Kavro V0.1"},
        // A stray byte shows as one replacement character.
        TitleCase{"invalid_utf8", {{"title", "Caf\xE9"}, {"uploader", "\xC3\xA9" "dith"}},
                  "Caf\xEF\xBF\xBD (\xC3\xA9" "dith) - Kavro V0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
