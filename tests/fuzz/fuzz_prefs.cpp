// Any bytes as a preferences file. Reading never crashes: the text parser and
// the store reading the file from disk agree on what it holds. For every file
// that reads, its text form reads back to the same value and gives the same
// text again; the store saves that text, reads it back unchanged, and a
// second save leaves the file alone. A file that does not read is kept
// beside its replacement, byte for byte.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "config/detail.h"

namespace {

namespace fs = std::filesystem;
using config::Value;

fs::path scratch;
fs::path file;  // the store's save target, given by KAVRO_CONFIG_FILE

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "preferences: %s\n", what.c_str());
    std::abort();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        fail("cannot write " + path.string());
    }
}

ino_t inode_of(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        fail("cannot stat " + path.string());
    }
    return info.st_ino;
}

config::Options options()
{
    config::Options o;
    o.autosave = false;
    o.save_at_exit = false;
    o.site_root = scratch / "site";  // missing: only the file under test counts
    return o;
}

void remove_scratch()
{
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavro-fuzz-prefs-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        fail("cannot make a scratch folder");
    }
    scratch = pattern;
    std::atexit(remove_scratch);
    fs::create_directories(scratch / "store");
    file = scratch / "store" / "config.json";
    // The user file stays missing; the store reads and saves `file` alone.
    ::setenv("XDG_CONFIG_HOME", (scratch / "user").c_str(), 1);
    ::setenv("KAVRO_CONFIG_FILE", file.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<Value> parsed = config::detail::parse_text(text);

    // The store reading the file agrees with the parser.
    write_file(file, text);
    config::Config store("Kavro", options());
    Value expected = Value::object();
    if (parsed) {
        config::detail::merge_into(expected, Value(*parsed));
    }
    if (store.contents() != expected) {
        fail("the store read " + config::to_text(store.contents()) + ", the parser " +
             config::to_text(expected));
    }

    if (parsed) {
        const std::string first = config::to_text(*parsed);
        for (const char c : first) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\n') {
                fail("the text form is not one line of ASCII: " + first);
            }
        }
        const std::optional<Value> back = config::detail::parse_text(first);
        if (!back) {
            fail("the text form does not read back: " + first);
        }
        if (*back != *parsed) {
            fail("the text form reads back to another value: " + first);
        }
        const std::string second = config::to_text(*back);
        if (second != first) {
            fail("writing again gives another text: " + first + " then " + second);
        }
    }

    // Saving writes the text form of the contents; it reads back the same,
    // and saving that store again does not touch the file.
    const std::string saved = config::to_text(store.contents());
    const fs::path kept = file.string() + ".bad";
    std::error_code ignored;
    fs::remove(kept, ignored);
    store.save();
    if (config::detail::read_text(file) != saved) {
        fail("the saved file does not hold " + saved);
    }
    if (!parsed && !text.empty() && config::detail::read_text(kept) != text) {
        fail("the file that did not read is not kept beside its replacement");
    }
    if ((parsed || text.empty()) && fs::exists(kept)) {
        fail("a file that read, or an empty one, was kept");
    }
    const ino_t before = inode_of(file);
    config::Config again("Kavro", options());
    if (again.contents() != store.contents() || config::to_text(again.contents()) != saved) {
        fail("the saved file reads back as " + config::to_text(again.contents()));
    }
    again.save();
    if (inode_of(file) != before || config::detail::read_text(file) != saved) {
        fail("a save of unchanged contents rewrote the file");
    }
    return 0;
}
