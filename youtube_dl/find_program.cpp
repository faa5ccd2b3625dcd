// Finding the installed yt-dlp (or youtube-dl) program and its interpreter.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "platform/split_list.h"
#include "youtube_dl/helper_parts.h"
#include "youtube_dl/youtube_dl.h"

namespace youtube_dl {

namespace detail {

bool is_executable_file(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_program(std::string_view path_list)
{
    const std::vector<std::string> folders = platform::split_list(path_list, ':');
    for (const char* name : {"yt-dlp", "youtube-dl"}) {
        for (const std::string& folder : folders) {
            const std::filesystem::path candidate =
                std::filesystem::path(folder.empty() ? "." : folder) / name;
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> interpreter_of(const std::filesystem::path& program)
{
    std::ifstream in(program, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line.rfind("#!", 0) != 0) {
        return {};
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t i = 2;
    while (i < line.size() && blank(line[i])) {
        ++i;
    }
    std::size_t j = i;
    while (j < line.size() && !blank(line[j])) {
        ++j;
    }
    if (i == j) {
        return {};
    }
    std::vector<std::string> words{line.substr(i, j - i)};
    // As the kernel does: the rest of the line, trimmed, is one argument.
    while (j < line.size() && blank(line[j])) {
        ++j;
    }
    std::size_t k = line.size();
    while (k > j && blank(line[k - 1])) {
        --k;
    }
    if (k > j) {
        words.push_back(line.substr(j, k - j));
    }
    return words;
}

std::string search_path()
{
    if (const char* path = std::getenv("PATH")) {
        return path;
    }
    std::string path(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, path.data(), path.size());
    path.resize(std::strlen(path.c_str()));
    return path;
}

}  // namespace detail

std::optional<Installation> installed;

Installation find_installation()
{
    const std::optional<std::filesystem::path> program = detail::find_program(detail::search_path());
    if (!program) {
        throw std::runtime_error("yt-dlp is not installed: no yt-dlp or youtube-dl program on PATH");
    }
    std::vector<std::string> interpreter = detail::interpreter_of(*program);
    if (interpreter.empty()) {
        throw std::runtime_error("cannot tell which Python runs " + program->string() +
                                 ": its first line names no interpreter");
    }
    if (!detail::is_executable_file(interpreter.front())) {
        throw std::runtime_error(program->filename().string() + " cannot run: the interpreter " +
                                 interpreter.front() + " named on the first line of " +
                                 program->string() + " is not an executable file");
    }
    return Installation{*program, std::move(interpreter)};
}

void load()
{
    installed = find_installation();
}

}  // namespace youtube_dl
