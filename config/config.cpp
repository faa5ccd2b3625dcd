#include <cstdio>
#include <stdexcept>
#include <utility>

#include "config/config.h"
#include "config/detail.h"

namespace config {

Config::Config(std::string name, Options options)
    : name_(std::move(name)),
      options_(std::move(options)),
      user_config_dir_(detail::user_config_dir(name_)),
      files_(detail::file_list(name_, options_.site_root, user_config_dir_)),
      contents_(Value::object()) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const bool is_target = i + 1 == files_.size();
        const auto text = detail::read_text(files_[i]);
        if (!text) {
            if (is_target) target_skipped_ = true;
            continue;
        }
        auto value = detail::parse_text(*text);
        if (!value) {
            if (is_target) target_skipped_ = true;
            continue;
        }
        detail::merge_into(contents_, std::move(*value));
    }
    if (options_.save_at_exit) detail::register_exit_save(this);
}

Config::~Config() {
    if (options_.save_at_exit) detail::unregister_exit_save(this);
}

std::string Config::user_config_dir() const { return user_config_dir_; }

Value Config::get(const std::string& key, const Value& default_value) const {
    const auto found = contents_.find(key);
    return found != contents_.end() ? *found : default_value;
}

const Value& Config::operator[](const std::string& key) const {
    const auto found = contents_.find(key);
    if (found == contents_.end()) throw std::out_of_range("no preference named \"" + key + "\"");
    return *found;
}

void Config::set(const std::string& key, Value value) {
    contents_[key] = std::move(value);
    if (options_.autosave) save();
}

void Config::save() {
    const std::string text = to_text(contents_);
    const std::string& target = files_.back();
    const std::optional<std::string> current = detail::read_text(target);
    if (current == text) return;
    if (target_skipped_) {
        if (const auto kept = detail::keep_old_text(target, current)) {
            const std::string line = name_ + ": the preferences file " + target +
                                     " did not hold valid JSON; its old text is kept in " + kept->string() + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
    }
    detail::replace_file(target, text);
    target_skipped_ = false;
}

}  // namespace config
