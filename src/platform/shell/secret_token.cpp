#include "platform/shell/secret_token.hpp"

#include "base/random.hpp"

namespace gc::platform::shell {

Result<std::string> random_hex_token(std::size_t bytes) { return random_hex(bytes); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The length is not secret (every token has the same one); the content is.
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

}  // namespace gc::platform::shell
