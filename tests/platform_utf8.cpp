// The strict UTF-8 decoder the text conversions share.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "platform/utf8.h"

namespace {

using platform::Utf8Char;
using platform::utf8_next;

// What decoding from the start gives, stepping over each piece in turn.
std::vector<Utf8Char> pieces(const std::string& text) {
    std::vector<Utf8Char> out;
    for (std::size_t i = 0; i < text.size(); i += out.back().length) out.push_back(utf8_next(text, i));
    return out;
}

Utf8Char ok(char32_t code_point, std::size_t length) { return {code_point, length, true}; }
Utf8Char bad(std::size_t length) { return {0, length, false}; }

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<Utf8Char> pieces;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, GivesEachPiece) {
    const std::vector<Utf8Char> got = pieces(GetParam().bytes);
    const std::vector<Utf8Char>& expected = GetParam().pieces;
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].valid, expected[k].valid);
        EXPECT_EQ(got[k].length, expected[k].length);
        EXPECT_EQ(static_cast<std::uint32_t>(got[k].code_point), static_cast<std::uint32_t>(expected[k].code_point));
    }
}

// Callers that treat ill-formed text byte by byte step on by one: every byte
// of an ill-formed piece after its first is ill-formed on its own.
TEST_P(Utf8Decode, BytesInsideAnIllFormedPieceStartNothing) {
    const std::string& text = GetParam().bytes;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_next(text, i);
        if (!c.valid) {
            for (std::size_t k = 1; k < c.length; ++k) {
                SCOPED_TRACE(i + k);
                const Utf8Char inner = utf8_next(text, i + k);
                EXPECT_FALSE(inner.valid);
                EXPECT_EQ(inner.length, 1u);
            }
        }
        i += c.length;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    testing::Values(
        // Well-formed forms of each length, at the edges of their ranges.
        DecodeCase{"ascii", "A\x7F", {ok(0x41, 1), ok(0x7F, 1)}},
        DecodeCase{"nul", std::string(1, '\0'), {ok(0, 1)}},
        DecodeCase{"two_bytes", "\xC2\x80\xC3\xA9\xDF\xBF", {ok(0x80, 2), ok(0xE9, 2), ok(0x7FF, 2)}},
        DecodeCase{"three_bytes", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", {ok(0x800, 3), ok(0x20AC, 3), ok(0xFFFF, 3)}},
        DecodeCase{"around_the_surrogates", "\xED\x9F\xBF\xEE\x80\x80", {ok(0xD7FF, 3), ok(0xE000, 3)}},
        DecodeCase{"four_bytes", "\xF0\x90\x80\x80\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF",
                   {ok(0x10000, 4), ok(0x1F3B5, 4), ok(0x10FFFF, 4)}},
        DecodeCase{"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
                   {ok(0x61, 1), ok(0xE9, 2), ok(0x20AC, 3), ok(0x1F600, 4), ok(0x7A, 1)}},
        // Overlong forms.
        DecodeCase{"overlong_two_bytes", "\xC0\xAF\xC1\xBF", {bad(1), bad(1), bad(1), bad(1)}},
        DecodeCase{"overlong_three_bytes", "\xE0\x80\xAF", {bad(1), bad(1), bad(1)}},
        DecodeCase{"overlong_three_bytes_top", "\xE0\x9F\xBF", {bad(1), bad(1), bad(1)}},
        DecodeCase{"overlong_four_bytes", "\xF0\x8F\xBF\xBF", {bad(1), bad(1), bad(1), bad(1)}},
        // Encoded surrogates.
        DecodeCase{"high_surrogate", "\xED\xA0\x80", {bad(1), bad(1), bad(1)}},
        DecodeCase{"low_surrogate", "\xED\xBF\xBF", {bad(1), bad(1), bad(1)}},
        // Past U+10FFFF, and bytes that never start a sequence.
        DecodeCase{"past_last_code_point", "\xF4\x90\x80\x80", {bad(1), bad(1), bad(1), bad(1)}},
        DecodeCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", {bad(1), bad(1), bad(1), bad(1), bad(1)}},
        DecodeCase{"leads_past_f4", "\xF5\xFE\xFF", {bad(1), bad(1), bad(1)}},
        // Sequences cut short: the valid start is one piece.
        DecodeCase{"two_cut_at_end", "x\xC3", {ok(0x78, 1), bad(1)}},
        DecodeCase{"three_cut_after_one", "\xE2x", {bad(1), ok(0x78, 1)}},
        DecodeCase{"three_cut_after_two", "\xE2\x82x", {bad(2), ok(0x78, 1)}},
        DecodeCase{"four_cut_after_three", "\xF0\x9F\x8E", {bad(3)}},
        DecodeCase{"four_cut_by_a_lead", "\xF0\x9F\xC3\xA9", {bad(2), ok(0xE9, 2)}},
        DecodeCase{"three_cut_by_a_lead", "\xE2\x82\xE2\x82\xAC", {bad(2), ok(0x20AC, 3)}},
        // Continuation bytes on their own.
        DecodeCase{"lone_continuations", "\x80\xBF", {bad(1), bad(1)}},
        DecodeCase{"continuation_after_a_character", "\xC3\xA9\xA9", {ok(0xE9, 2), bad(1)}},
        DecodeCase{"continuation_then_euro", "\x80\xE2\x82\xAC", {bad(1), ok(0x20AC, 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Decode, StartsWhereItIsToldInTheText) {
    const std::string text = "ab\xE2\x82\xAC";
    const Utf8Char c = utf8_next(text, 2);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.length, 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(c.code_point), 0x20ACu);
    EXPECT_FALSE(utf8_next(text, 3).valid);
    // The end of the view is the end of the text, whatever follows it.
    const Utf8Char cut = utf8_next(std::string_view(text).substr(0, 4), 2);
    EXPECT_FALSE(cut.valid);
    EXPECT_EQ(cut.length, 2u);
}

// ICU's U8_NEXT follows the same practice (the longest valid start is one
// ill-formed piece): both must agree on every string of up to two bytes and
// on strings of three and four bytes made of the bytes at every edge.
TEST(Utf8Decode, AgreesWithIcu) {
    const auto check = [](const std::string& text) {
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(text.size());
        for (int32_t i = 0; i < length;) {
            const int32_t at = i;
            UChar32 c = 0;
            U8_NEXT(s, i, length, c);
            const Utf8Char mine = utf8_next(text, static_cast<std::size_t>(at));
            const bool agree = mine.valid == (c >= 0) && mine.length == static_cast<std::size_t>(i - at) &&
                               (!mine.valid || static_cast<UChar32>(mine.code_point) == c);
            if (!agree) {
                std::string hex;
                for (const unsigned char b : text) {
                    hex += ' ';
                    hex += std::to_string(b);
                }
                ADD_FAILURE() << "bytes" << hex << " at " << at;
                return false;
            }
        }
        return true;
    };
    for (int a = 0; a < 256; ++a) {
        if (!check(std::string(1, static_cast<char>(a)))) return;
        for (int b = 0; b < 256; ++b) {
            if (!check({static_cast<char>(a), static_cast<char>(b)})) return;
        }
    }
    const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                              0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                              0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
    for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
            for (const unsigned char c : edges) {
                const std::string three = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                if (!check(three)) return;
                for (const unsigned char d : edges) {
                    if (!check(three + static_cast<char>(d))) return;
                }
            }
        }
    }
}

}  // namespace
