// Answers of YouTube's live chat API: a page of chat items, posted to the hub, and its polling interval; and the
// channel or video the streamer typed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "chat/youtube_chat.hpp"
#include "fuzz_hub.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)gc::chat::resolve_youtube_target(text);
  auto page = gc::json::json_from_text(text);
  if (!page) return 0;
  const auto interval = gc::chat::youtube_poll_interval(*page);
  if (interval < 2000 || interval > static_cast<std::int64_t>(gc::chat::kMaxYoutubePollMs)) __builtin_trap();
  (void)gc::chat::micros_to_amount(*page);
  gc::chat::youtube_chat_items(*page, gc::fuzz::fuzz_hub());
  return 0;
}
