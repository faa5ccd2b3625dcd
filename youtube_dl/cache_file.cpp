// Where the youtube-dl helper keeps its cache of compiled regular expressions.
#include "youtube_dl/helper_parts.h"

namespace youtube_dl::detail {

namespace {

bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::optional<std::filesystem::path> pattern_cache_file(const char* xdg_cache_home, const char* home)
{
    std::filesystem::path folder;
    if (is_absolute(xdg_cache_home)) {
        folder = xdg_cache_home;
    } else if (is_absolute(home)) {
        folder = std::filesystem::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    return folder / "Kavro" / "ydl-patterns";
}

}  // namespace youtube_dl::detail
