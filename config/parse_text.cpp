#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/detail.h"

namespace config::detail {

namespace {

// Builds the value of a JSON text from the parser's events without recursion
// and without the ordered map's linear key search: each open object keeps an
// index from its keys to their places, so a large file reads in linear time.
// A repeated key takes its last value at its first place.
class Builder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    Value result;
    // Strings hold markers of lone surrogates (see mark_lone_surrogates).
    bool marked = false;

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(number_integer_t value) { return put(Value(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Value(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Value(value)); }
    bool string(string_t& value) {
        if (marked) unmark_lone_surrogates(value);
        return put(Value(std::move(value)));
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (marked) unmark_lone_surrogates(name);
        Frame& frame = open_.back();
        auto& entries = frame.container->get_ref<Value::object_t&>();
        const auto found = frame.index.find(name);
        if (found != frame.index.end()) {
            frame.slot = found->second;
        } else {
            frame.slot = entries.size();
            frame.index.emplace(name, frame.slot);
            // Appended directly: the index has shown that the key is new.
            static_cast<Value::object_t::Container&>(entries).emplace_back(std::move(name), nullptr);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Frame {
        Value* container;
        std::unordered_map<std::string, std::size_t> index;  // objects only
        std::size_t slot = 0;                                 // place of the current key
    };
    std::vector<Frame> open_;

    // Puts `value` where the text has it and returns where it now lives.
    Value* place(Value&& value) {
        if (open_.empty()) {
            result = std::move(value);
            return &result;
        }
        Frame& frame = open_.back();
        if (frame.container->is_array()) {
            auto& items = frame.container->get_ref<Value::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto& entries = static_cast<Value::object_t::Container&>(frame.container->get_ref<Value::object_t&>());
        Value& target = entries[frame.slot].second;
        target = std::move(value);
        return &target;
    }

    bool put(Value&& value) {
        place(std::move(value));
        return true;
    }

    bool open(Value&& container) {
        if (open_.size() >= max_depth) return false;
        // The containers of the open frames are never moved: only the
        // innermost one grows, and each open one is its parent's last element.
        open_.push_back(Frame{place(std::move(container)), {}, 0});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

}  // namespace

std::optional<Value> parse_text(const std::string& text) {
    // The parser would skip a byte-order mark; the file format has none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    Builder builder;
    const std::optional<std::string> marked = mark_lone_surrogates(text);
    builder.marked = marked.has_value();
    if (!Value::sax_parse(marked ? *marked : text, &builder, Value::input_format_t::json, true, false)) {
        return std::nullopt;
    }
    return std::move(builder.result);
}

}  // namespace config::detail
