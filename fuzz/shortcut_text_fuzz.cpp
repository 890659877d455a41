// Global shortcut texts, as the dashboard saves them in the hotkey settings: what parses prints back to a text that
// parses to the same shortcut.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hotkeys/shortcut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::platform::hotkeys;
  auto shortcut = parse_shortcut(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!shortcut) {
    if (shortcut.error().message.empty()) __builtin_trap();
    return 0;
  }
  if (key_code_name(shortcut->key).empty() || key_keysym(shortcut->key) == 0) __builtin_trap();
  auto again = parse_shortcut(shortcut_text(*shortcut));
  if (!again || !(*again == *shortcut)) __builtin_trap();
  return 0;
}
