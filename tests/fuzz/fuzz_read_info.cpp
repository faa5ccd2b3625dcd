// Any JSON text as youtube-dl's information record. Reading it gives the
// "url" of the last format, or fails with one of the program's own failures
// and texts; either way the display title is the one the record's "title"
// and "uploader" make, set before the formats are looked at.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "sound.h"

namespace {

using nlohmann::json;

[[noreturn]] void fail(const json& info, const std::string& what)
{
    std::fprintf(stderr, "read_info(%s): %s\n", info.dump(-1, ' ', true).c_str(), what.c_str());
    std::abort();
}

// A text entry, or none when missing or null; whether it is of another kind.
std::optional<std::string> text_entry(const json& info, const char* key, bool& other_kind)
{
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        other_kind = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const json info = json::parse(data, data + size, nullptr, false);
    if (info.is_discarded()) {
        return 0;
    }

    // What the record should give.
    bool other_kind = false;
    std::optional<std::string> title;
    std::optional<std::string> uploader;
    std::optional<std::string> url;
    if (info.is_object()) {
        title = text_entry(info, "title", other_kind);
        uploader = text_entry(info, "uploader", other_kind);
        if (uploader) {
            title = title ? *title + " (" + *uploader + ")" : *uploader;
        }
        const auto formats = info.find("formats");
        if (!other_kind && formats != info.end() && formats->is_array() && !formats->empty() &&
            formats->back().is_object()) {
            const auto last = formats->back().find("url");
            if (last != formats->back().end() && last->is_string()) {
                url = last->get<std::string>();
            }
        }
    }

    static const std::set<std::string> texts = {
        "'formats'",
        "'url'",
        "list index out of range",
        "the information record is not a mapping",
        "the entry 'formats' is not a list",
        "the last format is not a mapping",
        "the entry 'title' is not a text",
        "the entry 'uploader' is not a text",
        "the entry 'url' of the last format is not a text",
    };

    sound::title = "left from before";
    try {
        const std::string got = sound::read_info(info);
        if (!url || got != *url) {
            fail(info, "gave \"" + got + "\"");
        }
    } catch (const std::logic_error& e) {
        // std::out_of_range and std::invalid_argument, with the texts above.
        if (!dynamic_cast<const std::out_of_range*>(&e) &&
            !dynamic_cast<const std::invalid_argument*>(&e)) {
            fail(info, std::string("failed with an unexpected kind: ") + e.what());
        }
        if (!texts.count(e.what())) {
            fail(info, std::string("failed with an unexpected text: ") + e.what());
        }
        if (url) {
            fail(info, std::string("failed although the record has an address: ") + e.what());
        }
    }
    // The title is set from the record alone whenever the record is a mapping
    // whose title and uploader are texts or missing.
    if (info.is_object() && !other_kind && sound::title != title) {
        fail(info, "the display title is \"" + sound::title.value_or("<none>") + "\"");
    }
    if (!info.is_object() && sound::title != "left from before") {
        fail(info, "a record that is no mapping changed the display title");
    }
    return 0;
}
