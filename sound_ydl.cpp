// Media-page resolution through youtube-dl.
#include <stdexcept>

#include "sound.h"

namespace sound {

std::unique_ptr<youtube_dl::YoutubeDL> ydl;
std::optional<std::string> title;

namespace {

// The record's text entry `key`; none when it is missing or holds none. An
// entry of another kind fails with a text of the program's own.
std::optional<std::string> text_entry(const nlohmann::json& info, const char* key)
{
    const auto entry = info.find(key);
    if (entry == info.end() || entry->is_null()) {
        return std::nullopt;
    }
    if (!entry->is_string()) {
        throw std::invalid_argument(std::string("the entry '") + key + "' is not a text");
    }
    return entry->get<std::string>();
}

// A lookup of `key` in a mapping; a missing entry fails with the key's name
// between single quotes.
const nlohmann::json& entry_of(const nlohmann::json& mapping, const std::string& key)
{
    const auto entry = mapping.find(key);
    if (entry == mapping.end()) {
        throw std::out_of_range("'" + key + "'");
    }
    return *entry;
}

}  // namespace

std::string read_info(const nlohmann::json& info)
{
    if (!info.is_object()) {
        throw std::invalid_argument("the information record is not a mapping");
    }
    title = text_entry(info, "title");
    const std::optional<std::string> uploader = text_entry(info, "uploader");
    if (uploader) {
        if (!title) {
            title = *uploader;
        } else {
            *title += " (" + *uploader + ")";
        }
    }

    const nlohmann::json& formats = entry_of(info, "formats");
    if (!formats.is_array()) {
        throw std::invalid_argument("the entry 'formats' is not a list");
    }
    if (formats.empty()) {
        throw std::out_of_range("list index out of range");
    }
    const nlohmann::json& last = formats.back();
    if (!last.is_object()) {
        throw std::invalid_argument("the last format is not a mapping");
    }
    const nlohmann::json& url = entry_of(last, "url");
    if (!url.is_string()) {
        throw std::invalid_argument("the entry 'url' of the last format is not a text");
    }
    return url.get<std::string>();
}

std::string ydl_url(const std::string& url)
{
    if (!ydl) {
        ydl = std::make_unique<youtube_dl::YoutubeDL>(nlohmann::json{
            {"outtmpl", "%(title)s [%(extractor)s '%(id)s].%(ext)s"},
            {"quiet", true},
        });
    }
    const nlohmann::json info = ydl->extract_info(url, false, false);
    return read_info(info);
}

}  // namespace sound
