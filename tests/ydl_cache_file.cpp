// Where the youtube-dl helper keeps its cache of compiled regular expressions.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "youtube_dl/helper_parts.h"

namespace {

// Checks pattern_cache_file against a table of cache and home folders, one named test for each
// row. An absolute cache folder wins; a null, empty or relative one gives way to .cache under the
// home folder, and when that is not absolute either, there must be no file.
struct Place {
    const char* name;
    const char* xdg_cache_home;
    const char* home;
    // None means that no path may come back, which is not the same as an empty path.
    std::optional<std::string> file;
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

class CacheFile : public ::testing::TestWithParam<Place> {};

TEST_P(CacheFile, FollowsTheUsersCacheFolder)
{
    const Place& p = GetParam();
    const auto file = youtube_dl::detail::pattern_cache_file(p.xdg_cache_home, p.home);
    if (p.file) {
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->string(), *p.file);
    } else {
        EXPECT_FALSE(file.has_value()) << file->string();
    }
}

// The row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Places, CacheFile,
    ::testing::Values(
        Place{"XdgCacheHome", "/xdg/cache", "/home/u", "/xdg/cache/Kavro/ydl-patterns"},
        Place{"NoXdgCacheHome", nullptr, "/home/u", "/home/u/.cache/Kavro/ydl-patterns"},
        Place{"EmptyXdgCacheHome", "", "/home/u", "/home/u/.cache/Kavro/ydl-patterns"},
        Place{"RelativeXdgCacheHome", "relative/cache", "/home/u", "/home/u/.cache/Kavro/ydl-patterns"},
        Place{"NeitherSet", nullptr, nullptr, std::nullopt},
        Place{"BothEmpty", "", "", std::nullopt},
        Place{"BothRelative", "cache", "home", std::nullopt}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

}  // namespace
