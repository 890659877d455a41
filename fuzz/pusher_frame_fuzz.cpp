// Pusher frames from Kick's chat socket, down to the chat lines and alerts posted to the hub.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/kick_chat.hpp"
#include "fuzz_hub.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frame = gc::chat::handle_kick_frame(text, gc::fuzz::fuzz_hub(), [](std::string_view) {});
  if (frame.error) (void)frame.error->text();
  (void)gc::chat::parse_kick_chat_message(text);
  return 0;
}
