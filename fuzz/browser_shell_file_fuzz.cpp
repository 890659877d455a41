// .browser-shell.json in the data root, the browser shell's kept port and URL token: whatever reads back is a port
// and a 64-hex token, and what is kept reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_files.hpp"
#include "platform/shell/kept_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace shell = gc::platform::shell;
  const auto file = gc::fuzz::put_file(".browser-shell.json", std::string_view(reinterpret_cast<const char*>(data), size));
  auto kept = shell::read_kept_address(file);
  if (!kept) return 0;
  if (kept->port == 0 || kept->token.size() != 64) __builtin_trap();
  if (!shell::keep_address(file, *kept)) __builtin_trap();
  auto again = shell::read_kept_address(file);
  if (!again || again->port != kept->port || again->token != kept->token) __builtin_trap();
  return 0;
}
