// The preferences file's text form: numbers, strings, layout.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/detail.h"

namespace {

using config::Value;

struct NumberCase {
    double value;
    const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

class ConfigNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ConfigNumberText, IsShortestAndReadsBack) {
    const auto& c = GetParam();
    const std::string text = config::format_double(c.value);
    EXPECT_EQ(text, c.text);
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ptr, text.data() + text.size());
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
}

const NumberCase number_cases[] = {
    NumberCase{0.1, "0.1"}, NumberCase{0.1 + 0.2, "0.30000000000000004"},
    NumberCase{1.0, "1.0"}, NumberCase{1e-05, "1e-05"}, NumberCase{0.0001, "0.0001"},
    NumberCase{1e16, "1e+16"}, NumberCase{9999999999999998.0, "9999999999999998.0"},
    NumberCase{-0.0, "-0.0"}, NumberCase{0.0, "0.0"}, NumberCase{1.1, "1.1"},
    NumberCase{123456789012.5, "123456789012.5"}, NumberCase{-1.0, "-1.0"},
    NumberCase{0.7, "0.7"}, NumberCase{0.5 + 0.1, "0.6"}, NumberCase{0.1 * 3, "0.30000000000000004"},
    NumberCase{1.5e-07, "1.5e-07"}, NumberCase{-2.5e-05, "-2.5e-05"},
    NumberCase{0.00012345, "0.00012345"}, NumberCase{1e15, "1000000000000000.0"},
    NumberCase{1.2345e+20, "1.2345e+20"}, NumberCase{1e100, "1e+100"},
    NumberCase{5e-324, "5e-324"}, NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"}};

// A case is named after its text, in the characters a test name may hold;
// a text that comes again gets its row number too.
std::string number_case_name(const ::testing::TestParamInfo<NumberCase>& info) {
    std::string name;
    for (const char* c = info.param.text; *c; ++c) {
        if (*c == '.') name += '_';
        else if (*c == '-') name += "minus";
        else if (*c == '+') name += "plus";
        else name += *c;
    }
    for (std::size_t row = 0; row < info.index; ++row) {
        if (std::string_view(number_cases[row].text) == info.param.text) {
            return name + "_row" + std::to_string(info.index);
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigNumberText, ::testing::ValuesIn(number_cases), number_case_name);

TEST(ConfigNumberText, NonFiniteNumbersCannotBeWritten) {
    EXPECT_THROW(config::format_double(std::numeric_limits<double>::infinity()), std::domain_error);
    EXPECT_THROW(config::format_double(-std::numeric_limits<double>::infinity()), std::domain_error);
    EXPECT_THROW(config::format_double(std::nan("")), std::domain_error);
    EXPECT_THROW(config::to_text(Value{{"volume", std::nan("")}}), std::domain_error);
}

struct TextCase {
    const char* name;
    Value value;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ConfigTextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConfigTextForm, IsWrittenExactly) { EXPECT_EQ(config::to_text(GetParam().value), GetParam().text); }

// Everything written reads back to the same value.
TEST_P(ConfigTextForm, ReadsBack) {
    const auto& c = GetParam();
    const auto back = config::detail::parse_text(config::to_text(c.value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.value);
}

Value object_of(std::initializer_list<std::pair<const char*, Value>> entries) {
    Value object = Value::object();
    for (const auto& [key, value] : entries) object[key] = value;
    return object;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigTextForm,
    ::testing::Values(
        TextCase{"default_volume", object_of({{"volume", 1.0}}), R"({"volume": 1.0})"},
        TextCase{"empty_object", Value::object(), "{}"},
        TextCase{"keys_in_stored_order", object_of({{"z", 1}, {"a", 2.5}, {"m", nullptr}}),
                 R"({"z": 1, "a": 2.5, "m": null})"},
        TextCase{"integers", object_of({{"a", 0}, {"b", -7}, {"c", std::numeric_limits<std::int64_t>::min()},
                                        {"d", std::numeric_limits<std::uint64_t>::max()}}),
                 R"({"a": 0, "b": -7, "c": -9223372036854775808, "d": 18446744073709551615})"},
        TextCase{"literals", object_of({{"t", true}, {"f", false}, {"n", nullptr}}),
                 R"({"t": true, "f": false, "n": null})"},
        TextCase{"nested", object_of({{"list", Value::array({1, 2.0, "x", Value::array(), Value::object()})},
                                      {"obj", object_of({{"k", Value::array({nullptr})}})}}),
                 R"({"list": [1, 2.0, "x", [], {}], "obj": {"k": [null]}})"},
        TextCase{"top_level_list", Value::array({1, 2}), "[1, 2]"},
        TextCase{"json_escapes", object_of({{"s", "quote\" backslash\\ nl\n cr\r tab\t bs\b ff\f /"}}),
                 R"({"s": "quote\" backslash\\ nl\n cr\r tab\t bs\b ff\f /"})"},
        TextCase{"control_characters", object_of({{"s", std::string("\x01\x1f\x7f", 3)}, {"nul", std::string(1, '\0')}}),
                 R"({"s": "\u0001\u001f\u007f", "nul": "\u0000"})"},
        TextCase{"non_ascii", object_of({{"caf\xC3\xA9", "\xE2\x82\xAC 5"}}), R"({"caf\u00e9": "\u20ac 5"})"},
        TextCase{"surrogate_pair", object_of({{"s", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}}),
                 R"({"s": "\ud83d\ude00\udbff\udfff"})"},
        TextCase{"last_bmp_characters", object_of({{"s", "\xEF\xBF\xBD\xEF\xBF\xBF\xED\x9F\xBF"}}),
                 R"({"s": "\ufffd\uffff\ud7ff"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that is not well-formed UTF-8 can only come from the program itself
// (files with it are invalid). Its stray bytes are written as the Latin-1
// characters they stand for; well-formed parts stay as they are.
struct ByteCase {
    const char* name;
    std::string bytes;
    std::string text;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

class ConfigInvalidUtf8 : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ConfigInvalidUtf8, StrayBytesAreWrittenAsLatin1) {
    const auto& c = GetParam();
    const std::string text = config::to_text(Value{{"s", c.bytes}});
    EXPECT_EQ(text, "{\"s\": \"" + c.text + "\"}");
    EXPECT_TRUE(config::detail::parse_text(text).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigInvalidUtf8,
    ::testing::Values(ByteCase{"lone_ff", "\xFF", "\\u00ff"}, ByteCase{"cut_sequence", "a\xC3", "a\\u00c3"},
                      ByteCase{"stray_continuation", "\x80z", "\\u0080z"},
                      ByteCase{"overlong_slash", "\xC0\xAF", "\\u00c0\\u00af"},
                      ByteCase{"overlong_three_bytes", "\xE0\x80\xAF", "\\u00e0\\u0080\\u00af"},
                      // Except for the three-byte form of a surrogate, which is
                      // how a lone surrogate escape read from a file is held.
                      ByteCase{"encoded_surrogate", "\xED\xA0\x80", "\\ud800"},
                      ByteCase{"encoded_surrogate_cut", "\xED\xA0", "\\u00ed\\u00a0"},
                      ByteCase{"above_10ffff", "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
                      ByteCase{"valid_after_invalid", "\xFE\xC3\xA9", "\\u00fe\\u00e9"},
                      ByteCase{"cut_four_bytes", "\xF0\x9F\x98", "\\u00f0\\u009f\\u0098"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lone surrogate escapes, which JSON allows, read and write back as they
// were; their bytes are the surrogate's three-byte form.
struct SurrogateCase {
    const char* name;
    std::string file;     // a JSON string as the file has it
    std::string bytes;    // what the store holds
    std::string written;  // what a save writes
};

void PrintTo(const SurrogateCase& c, std::ostream* os) { *os << c.name; }

class ConfigLoneSurrogate : public ::testing::TestWithParam<SurrogateCase> {};

TEST_P(ConfigLoneSurrogate, ReadsAndWritesBack) {
    const auto& c = GetParam();
    const auto value = config::detail::parse_text("{\"s\": " + c.file + ", " + c.file + ": 1}");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["s"].get<std::string>(), c.bytes);
    ASSERT_TRUE(value->contains(c.bytes));  // keys too
    const std::string text = config::to_text(*value);
    EXPECT_EQ(text, "{\"s\": " + c.written + ", " + c.written + ": 1}");
    EXPECT_EQ(config::detail::parse_text(text), value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigLoneSurrogate,
    ::testing::Values(
        SurrogateCase{"high", R"("\ud800")", "\xED\xA0\x80", R"("\ud800")"},
        SurrogateCase{"low", R"("\udfff")", "\xED\xBF\xBF", R"("\udfff")"},
        SurrogateCase{"upper_case_hex", R"("\uDBFF")", "\xED\xAF\xBF", R"("\udbff")"},
        SurrogateCase{"high_before_text", R"("\ud800abc")", "\xED\xA0\x80" "abc", R"("\ud800abc")"},
        SurrogateCase{"low_then_high", R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80", R"("\udc00\ud800")"},
        SurrogateCase{"high_before_pair", R"("\ud800\ud83d\ude00")", "\xED\xA0\x80\xF0\x9F\x98\x80",
                      R"("\ud800\ud83d\ude00")"},
        SurrogateCase{"high_before_escape", R"("\ud800\n\u00e9")", "\xED\xA0\x80\n\xC3\xA9", R"("\ud800\n\u00e9")"},
        // An escaped backslash starts no escape.
        SurrogateCase{"escaped_backslash", R"("\\ud800 \ud800")", "\\ud800 \xED\xA0\x80", R"("\\ud800 \ud800")"},
        // U+FDD0, which marks the surrogates while the text is parsed, in
        // every form the file can hold it, and before hex digits.
        SurrogateCase{"with_fdd0", "\"\\ufdd0\\uFDD0800\xEF\xB7\x90\xEF\xB7\x90\\ud800\"",
                      "\xEF\xB7\x90\xEF\xB7\x90" "800\xEF\xB7\x90\xEF\xB7\x90\xED\xA0\x80",
                      R"("\ufdd0\ufdd0800\ufdd0\ufdd0\ud800")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text the program sets is written as before.
TEST(ConfigTextForm, ProgramTextBesideSurrogateEscapes) {
    Value value = Value::object();
    value["s"] = "\xEF\xB7\x90" "800 \xF0\x9F\x98\x80";
    EXPECT_EQ(config::to_text(value), R"({"s": "\ufdd0800 \ud83d\ude00"})");
    EXPECT_EQ(config::detail::parse_text(config::to_text(value)), value);
}

TEST(ConfigTextForm, InvalidUtf8InKeysToo) {
    Value value = Value::object();
    value["k\xFF"] = 1;
    EXPECT_EQ(config::to_text(value), R"({"k\u00ff": 1})");
}

TEST(ConfigTextForm, ValuesDeeperThanTheLimitFailClearly) {
    Value deep = Value::array();
    Value* inner = &deep;
    for (std::size_t i = 1; i < config::detail::max_depth; ++i) {
        inner->push_back(Value::array());
        inner = &inner->back();
    }
    const std::string text = config::to_text(deep);  // exactly at the limit: fine
    EXPECT_EQ(text.size(), 2 * config::detail::max_depth);
    inner->push_back(Value::array());
    EXPECT_THROW(config::to_text(deep), std::length_error);
}

TEST(ConfigTextForm, BinaryValuesFailClearly) {
    EXPECT_THROW(config::to_text(Value{{"b", Value::binary({1, 2})}}), std::invalid_argument);
}

struct AsNumberCase {
    const char* name;
    Value value;
    std::optional<double> number;
};

void PrintTo(const AsNumberCase& c, std::ostream* os) { *os << c.name; }

class ConfigAsNumber : public ::testing::TestWithParam<AsNumberCase> {};

TEST_P(ConfigAsNumber, Converts) { EXPECT_EQ(config::as_number(GetParam().value), GetParam().number); }

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigAsNumber,
    ::testing::Values(AsNumberCase{"float", 0.5, 0.5}, AsNumberCase{"integer", 1, 1.0},
                      AsNumberCase{"negative", -3, -3.0}, AsNumberCase{"unsigned", Value(std::uint64_t{7}), 7.0},
                      AsNumberCase{"true", true, 1.0}, AsNumberCase{"false", false, 0.0},
                      AsNumberCase{"null", nullptr, std::nullopt}, AsNumberCase{"text", "0.5", std::nullopt},
                      AsNumberCase{"list", Value::array({1}), std::nullopt},
                      AsNumberCase{"object", Value::object(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
