// Any bytes as an address, classified by the real pattern table. Nothing may
// crash, every record keeps the address as given, and the rows that accept
// the address are those that a reference says: a plain, slow check of each
// row written from what the row accepts, on the address lower-cased code
// point by code point. It shares no code with the program's matching (no
// regular expressions, its own UTF-8 decoding and classes).
#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sound.h"

namespace {

using Text = std::u32string;

// ---- the address as the rows see it

// A byte outside well-formed UTF-8 stands for a character of its own that is
// neither white space nor a word character nor a line feed (as a lone
// surrogate, U+DC80 + the byte).
Text decode(std::string_view bytes)
{
    Text out;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto cont = [&](std::size_t k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        char32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            cp = (b & 0x1Fu) << 6 | (at(i + 1) & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = (b & 0x0Fu) << 12 | (at(i + 1) & 0x3Fu) << 6 | (at(i + 2) & 0x3Fu);
            len = (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ? 3 : 0;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = (b & 0x07u) << 18 | (at(i + 1) & 0x3Fu) << 12 | (at(i + 2) & 0x3Fu) << 6 |
                 (at(i + 3) & 0x3Fu);
            len = (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
        }
        if (len == 0) {
            out += static_cast<char32_t>(0xDC80 + b);
            ++i;
        } else {
            out += cp;
            i += len;
        }
    }
    return out;
}

// The default lower-case mapping: each character's own mapping, except that
// U+0130 becomes two characters. (The only other rule of the full mapping
// without a locale, a final capital sigma becoming U+03C2 instead of U+03C3,
// gives a letter either way, which no row tells apart.)
Text lower(const Text& text)
{
    Text out;
    for (const char32_t c : text) {
        if (c == 0x130) {
            out += U"i\u0307";
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += c;
        } else {
            out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        }
    }
    return out;
}

bool is_space(char32_t c)
{
    return (c >= 9 && c <= 13) || (c >= 28 && c <= 32) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word(char32_t c)
{
    if (c == '_') {
        return true;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_ascii_alnum(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ---- building blocks of the rows

struct Reader {
    const Text& t;

    // `literal` at `at`; with `dots_wild`, each "." of it stands for any
    // character but a line feed.
    bool has(std::size_t at, std::string_view literal, bool dots_wild = false) const
    {
        if (at > t.size() || t.size() - at < literal.size()) {
            return false;
        }
        for (std::size_t k = 0; k < literal.size(); ++k) {
            const char32_t c = t[at + k];
            if (dots_wild && literal[k] == '.') {
                if (c == '\n') {
                    return false;
                }
            } else if (c != static_cast<unsigned char>(literal[k])) {
                return false;
            }
        }
        return true;
    }

    // "$": the end of the text, or a line feed that ends it.
    bool at_end(std::size_t at) const
    {
        return at == t.size() || (at + 1 == t.size() && t[at] == '\n');
    }

    // Characters that are not white space from `at` up to the end (or to a
    // final line feed); none at all is fine.
    bool rest_not_space(std::size_t at) const
    {
        for (std::size_t k = at; k < t.size(); ++k) {
            if (is_space(t[k])) {
                return k + 1 == t.size() && t[k] == '\n';
            }
        }
        return true;
    }

    // Where the text goes on after "http://" or "https://" at the start.
    std::vector<std::size_t> after_scheme() const
    {
        std::vector<std::size_t> ends;
        if (has(0, "http://")) {
            ends.push_back(7);
        }
        if (has(0, "https://")) {
            ends.push_back(8);
        }
        return ends;
    }

    // The length of the run of characters other than a line feed at `at`.
    std::size_t line_run(std::size_t at) const
    {
        std::size_t k = at;
        while (k < t.size() && t[k] != '\n') {
            ++k;
        }
        return k - at;
    }
};

// Row 1: "https://", the audio-sharing host (its dot any character but a line
// feed), "/", one or more ASCII letters or digits, "/", "a" or "d", the end.
bool row1(const Reader& r)
{
    std::size_t p = 8 + 9;
    if (!r.has(0, "https://") || !r.has(8, "sndup.net", true) || !r.has(p, "/")) {
        return false;
    }
    ++p;
    const std::size_t run = p;
    while (p < r.t.size() && is_ascii_alnum(r.t[p])) {
        ++p;
    }
    if (p == run || !r.has(p, "/") || p + 1 >= r.t.size()) {
        return false;
    }
    const char32_t last = r.t[p + 1];
    return (last == 'a' || last == 'd') && r.at_end(p + 2);
}

// Rows 2 and 3: the scheme, one or more characters that are not white space,
// ".", one of the five extensions, the end.
bool audio_file(const Reader& r, std::string_view scheme)
{
    if (!r.has(0, scheme)) {
        return false;
    }
    std::size_t end = r.t.size();
    if (end > 0 && r.t[end - 1] == '\n') {
        --end;
    }
    for (const std::string_view ext : {".mp3", ".m4a", ".ogg", ".opus", ".flac"}) {
        if (end < scheme.size() + 1 + ext.size() || !r.has(end - ext.size(), ext)) {
            continue;
        }
        bool ok = true;
        for (std::size_t k = scheme.size(); k < end - ext.size(); ++k) {
            ok = ok && !is_space(r.t[k]);
        }
        if (ok) {
            return true;
        }
    }
    return false;
}

// Rows 4 and 5: either the scheme, one or more characters that are not white
// space, ":", an optional "+" or "-" and a digit from 1 to 9 (the rest not
// looked at); or "0", then nothing or "/" and characters that are not white
// space, to the end.
bool explicit_port(const Reader& r, std::string_view scheme)
{
    const Text& t = r.t;
    if (r.has(0, scheme)) {
        for (std::size_t p = scheme.size() + 1; p < t.size() && !is_space(t[p - 1]); ++p) {
            if (t[p] != ':') {
                continue;
            }
            std::size_t d = p + 1;
            if (d < t.size() && (t[d] == '+' || t[d] == '-')) {
                ++d;
            }
            if (d < t.size() && t[d] >= '1' && t[d] <= '9') {
                return true;
            }
        }
    }
    if (r.has(0, "0")) {
        if (r.at_end(1)) {
            return true;
        }
        return r.has(1, "/") && r.rest_not_space(2);
    }
    return false;
}

// Row 6: a scheme, the micro-blogging host, "/", then one or more characters,
// "/status/", one or more, "/video/" and one or more, none of them a line
// feed (the rest not looked at).
bool row6(const Reader& r)
{
    for (const std::size_t s : r.after_scheme()) {
        if (!r.has(s, "twitter.com", true) || !r.has(s + 11, "/")) {
            continue;
        }
        const std::size_t q = s + 12;
        const std::size_t end = q + r.line_run(q);
        // The first "/status/" with a character before it leaves the most
        // room for the rest, and so does the first "/video/" after that.
        std::size_t i = q + 1;
        while (i < end && !(i + 8 <= end && r.has(i, "/status/"))) {
            ++i;
        }
        if (i >= end) {
            continue;
        }
        std::size_t j = i + 9;
        while (j < end && !(j + 7 <= end && r.has(j, "/video/"))) {
            ++j;
        }
        if (j < end && j + 7 < end) {
            return true;
        }
    }
    return false;
}

// Rows 7 and 8: a scheme, the host, "/" and a character other than a line feed.
bool host_and_one(const Reader& r, std::string_view host)
{
    for (const std::size_t s : r.after_scheme()) {
        const std::size_t p = s + host.size();
        if (r.has(s, host, true) && r.has(p, "/") && p + 1 < r.t.size() && r.t[p + 1] != '\n') {
            return true;
        }
    }
    return false;
}

// Row 9: an optional scheme, an optional "m." or "www.", then "youtu.be/", or
// "youtube.com/" and one of "embed/", "v/", "watch?v=" or "watch?", one or
// more characters other than a line feed and "&v="; then eleven characters
// that are word characters or "-", then characters that are not white space
// up to the end.
bool row9(const Reader& r)
{
    std::vector<std::size_t> starts = {0};
    for (const std::size_t s : r.after_scheme()) {
        starts.push_back(s);
    }
    std::vector<std::size_t> hosts;
    for (const std::size_t s : starts) {
        hosts.push_back(s);
        if (r.has(s, "m.")) {
            hosts.push_back(s + 2);
        }
        if (r.has(s, "www.")) {
            hosts.push_back(s + 4);
        }
    }
    std::vector<std::size_t> ids;
    for (const std::size_t h : hosts) {
        if (r.has(h, "youtu.be/")) {
            ids.push_back(h + 9);
        }
        if (!r.has(h, "youtube.com/")) {
            continue;
        }
        const std::size_t p = h + 12;
        if (r.has(p, "embed/")) {
            ids.push_back(p + 6);
        }
        if (r.has(p, "v/")) {
            ids.push_back(p + 2);
        }
        if (r.has(p, "watch?v=")) {
            ids.push_back(p + 8);
        }
        if (r.has(p, "watch?")) {
            const std::size_t q = p + 6;
            const std::size_t end = q + r.line_run(q);
            for (std::size_t k = q + 1; k < r.t.size() && k <= end; ++k) {
                if (r.has(k, "&v=")) {
                    ids.push_back(k + 3);
                }
            }
        }
    }
    for (const std::size_t id : ids) {
        if (id + 11 > r.t.size()) {
            continue;
        }
        bool ok = true;
        for (std::size_t k = id; k < id + 11; ++k) {
            ok = ok && (is_word(r.t[k]) || r.t[k] == '-');
        }
        if (ok && r.rest_not_space(id + 11)) {
            return true;
        }
    }
    return false;
}

std::vector<bool> reference_rows(std::string_view address)
{
    const Text t = lower(decode(address));
    const Reader r{t};
    return {row1(r),
            audio_file(r, "http://"),
            audio_file(r, "https://"),
            explicit_port(r, "http://"),
            explicit_port(r, "https://"),
            row6(r),
            host_and_one(r, "soundcloud.com"),
            host_and_one(r, "t.co"),
            row9(r)};
}

std::string printable(std::string_view text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

[[noreturn]] void mismatch(std::string_view address, const std::string& what)
{
    std::fprintf(stderr, "classification of \"%s\": %s\n", printable(address).c_str(),
                 what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sound::build_matchlist();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string address(reinterpret_cast<const char*>(data), size);
    const std::vector<sound::MatchRecord> records = sound::get_audio_urls({address});

    const std::vector<bool> rows = reference_rows(address);
    std::vector<sound::Handler> expected;
    std::string wanted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]) {
            expected.push_back(i < 5 ? &sound::return_url : &sound::ydl_url);
            wanted += " " + std::to_string(i + 1);
        }
    }

    std::string got;
    for (const sound::MatchRecord& record : records) {
        if (record.url != address) {
            mismatch(address, "a record does not hold the address as given");
        }
    }
    bool same = records.size() == expected.size();
    for (std::size_t i = 0; same && i < records.size(); ++i) {
        same = records[i].func == expected[i];
    }
    if (!same) {
        // Which rows the program accepts, one row at a time.
        const std::vector<sound::PatternRow> table = sound::audio_matchlist;
        for (std::size_t i = 0; i < table.size(); ++i) {
            sound::audio_matchlist = {table[i]};
            if (!sound::get_audio_urls({address}).empty()) {
                got += " " + std::to_string(i + 1);
            }
        }
        sound::audio_matchlist = table;
        mismatch(address, "the program's rows are [" + got + " ], the reference's [" + wanted +
                              " ] (" + std::to_string(records.size()) + " records)");
    }
    return 0;
}
