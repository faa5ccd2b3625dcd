// The pieces the youtube-dl helper process is run with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace youtube_dl::detail {

// Whether `file` is a regular file (links followed) that we may execute.
bool is_executable_file(const std::filesystem::path& file);

// The value of PATH, or the system's default search path when it is unset.
std::string search_path();

// The first of "yt-dlp" and "youtube-dl" found as an executable file in one
// of the folders of `path_list` (the value of PATH, folders separated by
// ":"; an empty piece is the current folder), or none.
std::optional<std::filesystem::path> find_program(std::string_view path_list);

// The helper's cache of compiled regular expressions: "Kavro/ydl-patterns"
// in the user's cache folder, which is `xdg_cache_home` when it is an
// absolute path, else ".cache" in `home` when that is an absolute path.
// None when neither is (the helper then runs without the cache).
std::optional<std::filesystem::path> pattern_cache_file(const char* xdg_cache_home, const char* home);

// The interpreter named on the "#!" line of `program`: its path and, when
// the line gives one, its single argument. Empty when the file cannot be
// read or does not start with "#!".
std::vector<std::string> interpreter_of(const std::filesystem::path& program);

// `text` as a JSON string literal. Each byte that is not part of a
// well-formed UTF-8 sequence is written as the escape of the lone surrogate
// U+DC80 + byte, the form in which Python carries such bytes in its texts.
std::string json_string(std::string_view text);

// Writes all of `data` to `fd`. A reader that has gone away makes it return
// false, with SIGPIPE held back from the process meanwhile; other failures
// throw std::system_error.
bool write_all(int fd, std::string_view data);

// Reads from `fd` up to and including the next line feed, keeping what
// follows in `buffer` for the next call. Returns none at the end of the
// input before a line feed; failures throw std::system_error.
std::optional<std::string> read_line(int fd, std::string& buffer);

}  // namespace youtube_dl::detail
