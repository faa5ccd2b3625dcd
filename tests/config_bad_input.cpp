// Preferences files are outside input: odd, huge or broken files are read or
// skipped without a crash, a hang or a stack overflow.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/config.h"
#include "config/detail.h"
#include "config_support.h"

namespace {

using config::Config;
using config::Value;
using namespace config_test;

class ConfigBadInput : public ::testing::Test {
protected:
    Sandbox sandbox;

    // Reads `text` as the user file (behind a valid site file) and returns
    // the text the store then saves.
    std::string read_and_save(const std::string& text) {
        write_file(sandbox.site_file(), R"({"site": 1})");
        write_file(sandbox.user_file(), text);
        Config store("Kavro", sandbox.options());
        store.set("volume", store.get("volume", 1.0));
        return read_file(sandbox.user_file()).value_or("<missing>");
    }
};

struct Case {
    const char* name;
    std::string file;
    std::string saved;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfigBadFile : public ConfigBadInput, public ::testing::WithParamInterface<Case> {};

TEST_P(ConfigBadFile, ReadsOrSkips) { EXPECT_EQ(read_and_save(GetParam().file), GetParam().saved); }

const std::string skipped = R"({"site": 1, "volume": 1.0})";

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigBadFile,
    ::testing::Values(
        Case{"empty", "", skipped}, Case{"blank", " \n", skipped}, Case{"truncated", R"({"volume": 0.)", skipped},
        Case{"not_json", "volume = 0.5", skipped}, Case{"trailing_text", R"({"volume": 0.5} x)", skipped},
        Case{"two_values", R"({"volume": 0.5}{})", skipped},
        Case{"byte_order_mark", "\xEF\xBB\xBF{\"volume\": 0.5}", skipped},
        Case{"utf16_byte_order_mark", std::string("\xFF\xFE{\0\"\0}\0", 8), skipped},
        Case{"nan", R"({"volume": NaN})", skipped}, Case{"comment", "{\"volume\": 0.5 /* x */}", skipped},
        Case{"invalid_utf8", "{\"volume\": 0.5, \"s\": \"\xFF\"}", skipped},
        Case{"encoded_surrogate", "{\"volume\": 0.5, \"s\": \"\xED\xA0\x80\"}", skipped},
        Case{"lone_surrogate_escape", R"({"volume": 0.5, "s": "\ud800"})",
             R"({"site": 1, "volume": 0.5, "s": "\ud800"})"},
        Case{"raw_line_break_in_string", "{\"volume\": 0.5, \"s\": \"a\nb\"}", skipped},
        Case{"number_overflow", R"({"volume": 0.5, "n": 1e400})", skipped},
        Case{"long_overflowing_integer", "{\"volume\": 0.5, \"n\": " + std::string(100000, '9') + "}", skipped},
        Case{"top_level_list", "[1, 2]", skipped}, Case{"top_level_text", "\"volume\"", skipped},
        Case{"top_level_number", "0.5", skipped}, Case{"top_level_null", "null", skipped},
        Case{"duplicate_keys", R"({"volume": 0.1, "a": 1, "volume": 0.2, "a": 2, "b": 3})",
             R"({"site": 1, "volume": 0.2, "a": 2, "b": 3})"},
        Case{"duplicate_key_replacing_object", R"({"a": {"x": [1]}, "volume": 0.3, "a": 5})",
             R"({"site": 1, "a": 5, "volume": 0.3})"},
        Case{"duplicate_site_key", R"({"volume": 0.3, "site": 2})", R"({"site": 2, "volume": 0.3})"},
        Case{"huge_integers", R"({"volume": 123456789012345678901234567890, "u": 18446744073709551615, "i": -9223372036854775808, "j": -9223372036854775809})",
             R"({"site": 1, "volume": 1.2345678901234568e+29, "u": 18446744073709551615, "i": -9223372036854775808, "j": -9.223372036854776e+18})"},
        Case{"escaped_non_ascii", R"({"volume": 0.5, "k\u00e9": "\ud83d\ude00"})",
             R"({"site": 1, "volume": 0.5, "k\u00e9": "\ud83d\ude00"})"},
        Case{"raw_utf8", "{\"volume\": 0.5, \"k\xC3\xA9\": \"\xF0\x9F\x98\x80\"}",
             R"({"site": 1, "volume": 0.5, "k\u00e9": "\ud83d\ude00"})"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + 64);
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST_F(ConfigBadInput, DeepNestingIsSkipped) {
    EXPECT_EQ(read_and_save(nested(100000, "[", "]")), skipped);
    EXPECT_EQ(read_and_save(nested(100000, "{\"a\": ", "}")), skipped);
    EXPECT_EQ(read_and_save("{\"volume\": 0.5, \"a\": " + nested(100000, "[", "]") + "}"), skipped);
    EXPECT_EQ(read_and_save(std::string(100000, '[')), skipped);  // never closed
}

TEST_F(ConfigBadInput, NestingUpToTheLimitIsKept) {
    // The top-level object is one level; the list adds the rest.
    const std::string inner = nested(config::detail::max_depth - 1, "[", "]");
    const std::string text = "{\"volume\": 0.5, \"a\": " + inner + "}";
    EXPECT_EQ(read_and_save(text), R"({"site": 1, "volume": 0.5, "a": )" + inner + "}");
    const std::string too_deep = "{\"volume\": 0.5, \"a\": " + nested(config::detail::max_depth, "[", "]") + "}";
    EXPECT_EQ(read_and_save(too_deep), skipped);
}

TEST_F(ConfigBadInput, ManyKeysAreReadInOrder) {
    // About 2.5 MB with 150,000 keys.
    constexpr int count = 150000;
    std::string text = "{";
    std::string expected = R"({"site": 1)";
    for (int i = 0; i < count; ++i) {
        const std::string entry = "\"key" + std::to_string(i) + "\": " + std::to_string(i);
        text += (i ? ", " : "") + entry;
        expected += ", " + entry;
    }
    text += ", \"key0\": -1}";  // a repeated key deep into the file
    expected.replace(expected.find("\"key0\": 0"), 9, "\"key0\": -1");
    expected += ", \"volume\": 1.0}";
    EXPECT_EQ(read_and_save(text), expected);
}

TEST_F(ConfigBadInput, HugeTextValueIsKept) {
    const std::string big(4 << 20, 'x');
    EXPECT_EQ(read_and_save("{\"volume\": 0.5, \"s\": \"" + big + "\"}"),
              R"({"site": 1, "volume": 0.5, "s": ")" + big + "\"}");
}

TEST_F(ConfigBadInput, TooDeepValueFromTheProgramFailsToSaveButIsDestroyedSafely) {
    Config store("Kavro", sandbox.options());
    Value deep = Value::array();
    Value* inner = &deep;
    for (int i = 0; i < 100000; ++i) {
        inner->push_back(Value::array());
        inner = &inner->back();
    }
    EXPECT_THROW(store.set("deep", std::move(deep)), std::length_error);
    EXPECT_FALSE(fs::exists(sandbox.user_file()));
}

}  // namespace
