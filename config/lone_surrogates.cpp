// Lone surrogate escapes ("\ud800" with no low half after it, or a low half
// alone) are valid JSON, but the JSON parser refuses them. Before parsing,
// each one is replaced by a marker that the parser accepts: the noncharacter
// U+FDD0 followed by three hex digits (the escape's value minus 0xD800). A
// U+FDD0 that the text itself holds is doubled, so that every marker in the
// parsed strings is unambiguous. After parsing, the strings turn each marker
// into the surrogate's three-byte form (ED A0..BF 80..BF), which to_text
// writes back as the same escape.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/detail.h"

namespace config::detail {

namespace {

const std::string_view marker = "\xEF\xB7\x90";  // U+FDD0 in UTF-8

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the escape "\uXXXX" at text[at], or -1 when none is there.
long escape_at(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long value = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int digit = hex_value(text[k]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_high(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> mark_lone_surrogates(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    bool found = false;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
        } else if (c == '\\') {
            const long unit = escape_at(text, i);
            if (is_high(unit) && is_low(escape_at(text, i + 6))) {
                out.append(text.substr(i, 12));  // a pair, as it stands
                i += 12;
            } else if (is_high(unit) || is_low(unit)) {
                const long offset = unit - 0xD800;
                out += marker;
                out += digits[(offset >> 8) & 0xF];
                out += digits[(offset >> 4) & 0xF];
                out += digits[offset & 0xF];
                found = true;
                i += 6;
            } else if (unit == 0xFDD0) {
                out += marker;
                out += marker;
                i += 6;
            } else {
                // Any other escape, whole or not: its backslash and the
                // character after it stand as they are.
                out.append(text.substr(i, 2));
                i += 2;
            }
        } else if (text.substr(i, marker.size()) == marker) {
            out += marker;
            out += marker;
            i += marker.size();
        } else {
            out += c;
            ++i;
        }
    }
    if (!found) return std::nullopt;
    return out;
}

void unmark_lone_surrogates(std::string& text) {
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    while (at < text.size()) {
        if (text.compare(at, marker.size(), marker) != 0) {
            out += text[at++];
            continue;
        }
        at += marker.size();
        if (text.compare(at, marker.size(), marker) == 0) {
            out += marker;
            at += marker.size();
            continue;
        }
        // Three hex digits follow every other marker.
        std::uint32_t unit = 0xD800;
        for (int k = 0; k < 3 && at < text.size(); ++k) unit += static_cast<std::uint32_t>(hex_value(text[at++])) << (4 * (2 - k));
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
    text = std::move(out);
}

}  // namespace config::detail
