// A compiled pattern applied at the start of a text.
#include <stdexcept>

#include <re2/re2.h>

#include "match/match.h"

namespace match {

Pattern::Pattern(std::string_view pattern)
{
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(true);
    options.set_dot_nl(false);
    options.set_log_errors(false);
    re_ = std::make_unique<RE2>(to_re2(pattern), options);
    if (!re_->ok()) {
        throw std::invalid_argument("cannot compile the pattern \"" + std::string(pattern) +
                                    "\": " + re_->error());
    }
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::matches_start(std::string_view text) const
{
    return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                      RE2::ANCHOR_START, nullptr, 0);
}

}  // namespace match
