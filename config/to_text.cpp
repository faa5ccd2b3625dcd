#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "config/detail.h"
#include "platform/utf8.h"

namespace config {

namespace {

void append_escape(std::string& out, std::uint32_t unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
}

// Whether text[i] starts the three-byte form of a surrogate (ED A0..BF
// 80..BF), which is how a lone surrogate escape read from a file is held.
bool surrogate_at(const std::string& text, std::size_t i) {
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xED) return false;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    const unsigned char third = static_cast<unsigned char>(text[i + 2]);
    return second >= 0xA0 && second <= 0xBF && third >= 0x80 && third <= 0xBF;
}

// A JSON string in plain ASCII. A surrogate's three-byte form is written as
// its escape (\ud800), as it was read. Other bytes that are not part of
// well-formed UTF-8 are written as the characters they stand for in Latin-1
// (\u00XX), so any byte string can be saved.
void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || c == 0x7F) append_escape(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (surrogate_at(text, i)) {
            append_escape(out, 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                   (static_cast<unsigned char>(text[i + 2]) & 0x3F));
            i += 3;
            continue;
        }
        const platform::Utf8Char decoded = platform::utf8_next(text, i);
        if (!decoded.valid) {
            append_escape(out, c);
            ++i;
            continue;
        }
        std::uint32_t code_point = decoded.code_point;
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            append_escape(out, 0xD800 + (code_point >> 10));
            append_escape(out, 0xDC00 + (code_point & 0x3FF));
        } else {
            append_escape(out, code_point);
        }
        i += decoded.length;
    }
    out += '"';
}

void append_value(std::string& out, const Value& value, std::size_t depth) {
    switch (value.type()) {
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Value::value_t::number_float: out += format_double(value.get<double>()); return;
        case Value::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
        case Value::value_t::array:
        case Value::value_t::object: {
            if (depth >= detail::max_depth) {
                throw std::length_error("a preferences value nested more than " + std::to_string(detail::max_depth) +
                                        " levels deep cannot be saved");
            }
            const bool is_object = value.is_object();
            out += is_object ? '{' : '[';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                if (is_object) {
                    append_string(out, it.key());
                    out += ": ";
                }
                append_value(out, *it, depth + 1);
            }
            out += is_object ? '}' : ']';
            return;
        }
        case Value::value_t::binary: throw std::invalid_argument("a preferences file cannot hold binary data");
        case Value::value_t::discarded: break;
    }
    throw std::invalid_argument("a preferences file cannot hold a discarded value");
}

}  // namespace

std::string to_text(const Value& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

}  // namespace config
