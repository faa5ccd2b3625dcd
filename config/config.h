// The preferences store: named JSON values kept in a one-line JSON file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace config {

// Contents keep the order in which each key was first stored.
using Value = nlohmann::ordered_json;

struct Options {
    bool autosave = true;      // every assignment saves at once
    bool save_at_exit = true;  // saved once more at the process's orderly end
    // Folder that holds the site-wide store folder ("/etc" for the program).
    std::filesystem::path site_root = "/etc";
};

class Config {
public:
    // Reads every file of the file list in order (later ones override
    // earlier ones; missing, unreadable and invalid files are skipped) and,
    // with save_at_exit, arranges the save at the process's end.
    explicit Config(std::string name, Options options = {});
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    const std::string& name() const { return name_; }
    // The user configuration folder joined with the store's name.
    std::string user_config_dir() const;
    // The file list in reading order; the last entry is the save target.
    const std::vector<std::string>& files() const { return files_; }
    const Value& contents() const { return contents_; }

    // The stored value of `key` (whatever its type, null included), else
    // `default_value`.
    Value get(const std::string& key, const Value& default_value) const;
    // The stored value of `key`; fails with a text naming the key if absent.
    const Value& operator[](const std::string& key) const;
    // Stores `value` under `key` (a new key goes last) and, with autosave,
    // saves; a failed save propagates with the value already stored.
    void set(const std::string& key, Value value);
    // Writes the save target when its text would change. A target that was
    // skipped when read first has its old text kept beside it, in
    // "<file>.bad", with one line on the error stream that says where.
    void save();

private:
    std::string name_;
    Options options_;
    std::string user_config_dir_;
    std::vector<std::string> files_;
    Value contents_;
    // The save target was skipped when the files were read (it could not be
    // read or did not hold valid JSON) and has not been replaced since: its
    // text is kept beside it before the next save replaces it.
    bool target_skipped_ = false;
};

// The file's text form of `value`: one line, ", " and ": " separators,
// ASCII only, no final line break.
std::string to_text(const Value& value);

// Shortest text that reads back to the same double: 1.0, 0.1, 1e-05, 1e+16,
// -0.0.
std::string format_double(double value);

// A number as a double; true and false as 1 and 0; anything else none.
std::optional<double> as_number(const Value& value);

}  // namespace config
