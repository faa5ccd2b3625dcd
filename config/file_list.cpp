#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "config/detail.h"
#include "platform/split_list.h"

namespace config::detail {

namespace {

const char* const file_name = "config.json";

// The user's home folder: HOME, else the password database's entry.
std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME")) return std::string(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
    return std::nullopt;
}

}  // namespace

std::string user_config_dir(const std::string& name) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        base = xdg;  // used as it is, even when empty
    } else if (const auto home = home_folder()) {
        // The home folder takes the place of "~" in "~/.config": an empty
        // one leaves "/.config".
        base = std::filesystem::path(home->empty() ? "/" : *home) / ".config";
    } else {
        base = "~/.config";
    }
    return (base / name).string();
}

std::vector<std::string> file_list(const std::string& name, const std::filesystem::path& site_root,
                                   const std::string& user_config_dir) {
    std::vector<std::string> files{
        (site_root / name / file_name).string(),
        (std::filesystem::path(user_config_dir) / file_name).string(),
    };
    std::string variable = name + "_CONFIG_FILE";
    std::transform(variable.begin(), variable.end(), variable.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const char* value = std::getenv(variable.c_str())) {
        for (std::string& file : platform::split_list(value, ':')) files.push_back(std::move(file));
    }
    return files;
}

}  // namespace config::detail
