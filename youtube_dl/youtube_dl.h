// youtube-dl (or yt-dlp) reached through a helper process that owns one
// extractor object and answers requests as JSON over pipes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace youtube_dl {

// youtube-dl's DownloadError: what() is "ERROR: " and the message.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any other failure raised while a page was read, with its own text.
class ExtractorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The installed youtube-dl program and the interpreter that runs it.
struct Installation {
    std::filesystem::path program;         // yt-dlp or youtube-dl, found on PATH
    std::vector<std::string> interpreter;  // its "#!" line: the path, and its one argument if any
};

// Looks the program up on PATH (yt-dlp first, then youtube-dl) and reads the
// interpreter its first line names, without running either. Fails with a
// std::runtime_error that names what is missing: the program, the
// interpreter line, or the interpreter as an executable file.
Installation find_installation();

// youtube-dl loaded at start: what find_installation() finds is kept in
// `installed` and used by every extractor object made later. Written only by
// load(), on the main thread, before any extractor object exists.
extern std::optional<Installation> installed;
void load();

// One youtube-dl extractor object, created with `params`, living in the
// helper process for as long as this object lives. The helper runs the
// installation that load() kept, or else the one found now.
class YoutubeDL {
public:
    explicit YoutubeDL(const nlohmann::json& params);
    ~YoutubeDL();
    YoutubeDL(const YoutubeDL&) = delete;
    YoutubeDL& operator=(const YoutubeDL&) = delete;

    // The information record of `url`.
    nlohmann::json extract_info(const std::string& url, bool download, bool process);

    // The process id of the helper and the identity of the extractor object
    // inside it, as the helper reported them with its latest answer.
    long helper_pid() const;
    std::uint64_t object_id() const;

private:
    struct Helper;
    std::unique_ptr<Helper> helper_;
};

}  // namespace youtube_dl
