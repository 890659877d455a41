/*
 * Repairs the encoding before trimming, so white space is judged on well-formed text only.
 */
#include "chat/child_run.hpp"

#include "base/unicode.hpp"

namespace gc::chat {

std::string to_valid_utf8(std::string_view bytes) { return unicode::to_valid_utf8(bytes); }

std::string clean_output(std::string_view bytes) { return unicode::trim_white_space(to_valid_utf8(bytes)); }

}  // namespace gc::chat
