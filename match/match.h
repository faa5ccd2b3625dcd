// The regular-expression kit: patterns in the common syntax (with the
// Unicode meanings of \S, \d and \w) applied at the start of a text through
// RE2, whose matching time is linear in the length of the text, and full
// Unicode lower-casing through ICU.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace match {

// RE2 classes with the Unicode meanings of the common syntax.
// \S: not white space, where white space is 9 to 13, 28 to 32, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000.
std::string not_space_class();
// \d: the Unicode decimal digits (Nd).
std::string digit_class();
// \w: Unicode letters and numbers (L, N) and "_".
std::string word_class();

// Rewrites a pattern of the common syntax into an RE2 pattern that accepts
// exactly the same texts: \S, \d and \w become the classes above and "$"
// matches at the end of the text or just before a line feed that ends it.
// Everything else is passed on as written (RE2 agrees on it: "." is any
// character but a line feed, groups, repetitions, alternation, bracketed
// classes of plain characters and ranges, escaped punctuation). A construct
// the rewrite does not know (another class escape, a back reference, an
// escape inside brackets, a look-around) fails with std::invalid_argument.
std::string to_re2(std::string_view pattern);

// The full Unicode default lower-case mapping of a UTF-8 text, without
// locale rules (the Kelvin sign becomes "k", U+0130 becomes "i" and U+0307).
// Each byte that is not part of a well-formed UTF-8 sequence becomes
// U+FFFD, a character that is neither white space nor a word character, so
// the result is always valid UTF-8.
std::string lower(std::string_view text);

// A compiled pattern of the common syntax.
class Pattern {
public:
    // Fails with std::invalid_argument when the pattern cannot be rewritten
    // or compiled.
    explicit Pattern(std::string_view pattern);
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;

    // Whether a beginning of `text` (valid UTF-8) matches: the match is
    // tried at the first character only; the rest of the text is looked at
    // only as far as the pattern needs.
    bool matches_start(std::string_view text) const;

private:
    std::unique_ptr<re2::RE2> re_;
};

}  // namespace match
