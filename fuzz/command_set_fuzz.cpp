// The bot's command set as commands.json holds it (the user's file, or one a pack or an import wrote): what reads
// must write back and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/command_set.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto set = gc::model::command_set_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!set) return 0;
  auto again = gc::model::command_set_from_text(gc::model::write_command_set_pretty(*set));
  if (!again || !(*again == *set)) __builtin_trap();
  return 0;
}
