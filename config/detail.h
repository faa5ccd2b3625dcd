// Inner parts of the preferences store, shared by its source files and its
// tests; the program itself uses config.h only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace config::detail {

// Deepest nesting of lists and objects that the store reads or writes. A file
// nested deeper is treated as invalid; a value nested deeper cannot be saved.
inline constexpr std::size_t max_depth = 1000;

// The file list in reading order: the site file under `site_root`, the user
// file under `user_config_dir`, then each piece of the environment variable
// <NAME>_CONFIG_FILE cut at every ':'.
std::vector<std::string> file_list(const std::string& name, const std::filesystem::path& site_root,
                                   const std::string& user_config_dir);

// XDG_CONFIG_HOME when set (even when empty), else ~/.config, joined with
// `name`.
std::string user_config_dir(const std::string& name);

// The whole text of a regular file, or none when it is missing, unreadable or
// not a regular file.
std::optional<std::string> read_text(const std::filesystem::path& path);

// The JSON value of `text`, or none when it is not valid JSON, begins with a
// byte-order mark or nests deeper than max_depth. A lone surrogate escape
// ("\ud800") gives the surrogate's three-byte form (ED A0 80), which
// to_text writes back as the same escape.
std::optional<Value> parse_text(const std::string& text);

// For parse_text: `text` with each lone surrogate escape in its strings
// replaced by a marker the JSON parser accepts, and each U+FDD0 already in
// them doubled; none when the text holds no lone surrogate escape.
std::optional<std::string> mark_lone_surrogates(std::string_view text);
// Turns the markers in a string that the parser read from marked text back:
// a surrogate's marker into its three-byte form, a doubled U+FDD0 into one.
void unmark_lone_surrogates(std::string& text);

// Merges the keys of `from` (if it is an object) into the object `contents`,
// in their order: a key's value replaces an earlier one in its place, a new key
// goes last.
void merge_into(Value& contents, Value&& from);

// The file that `path` leads to once symbolic links are followed, checked
// for a save: fails, naming it, when it exists and is not a regular file
// (a folder, a device, a FIFO...) or when it may not be written, its owner's
// write bit being clear included. A missing file is fine.
std::filesystem::path checked_target(const std::filesystem::path& path);

// Replaces the file that `path` leads to (see checked_target) with `text`: a
// temporary file in the same folder is written, flushed to disk, given the
// bits 0600 and renamed over it. Missing folders are created. When the folder
// does not let a file be created but the file itself may be written, the file
// is written in place (truncated, written, given the bits 0600).
void replace_file(const std::filesystem::path& path, const std::string& text);

// Before a save replaces a file that was skipped when the store was read:
// keeps `old_text`, the text the file that `path` leads to holds now, in
// "<file>.bad" beside it (bits 0600, replacing an older one) and returns
// that path. Nothing is kept, and none returned, when no file is there or it
// is empty. Fails when the file is there but could not be read (`old_text`
// none), when the copy cannot be made, and as checked_target does.
std::optional<std::filesystem::path> keep_old_text(const std::filesystem::path& path,
                                                   const std::optional<std::string>& old_text);

// Called between writing the temporary file and renaming it; lets tests
// interrupt a save at that point. Normally empty.
extern void (*before_rename_hook)(const std::filesystem::path& temporary);

// The save at the process's orderly end: stores register on creation and
// leave on destruction; the first registration arranges the save with
// std::atexit.
void register_exit_save(Config* store);
void unregister_exit_save(Config* store);

}  // namespace config::detail
