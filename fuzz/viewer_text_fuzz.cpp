// What viewers type, once a chat line is parsed: the command a message calls (custom commands and the points
// store), its arguments and the reply template filled with them, counters and amounts, and the chat filter (the
// read-out's message filter is eventsub_session_fuzz's). The input's NUL-separated pieces are the message, the
// command set (commands.json; the starter set when it does not read) and banned words (one a line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "bot/chat_text.hpp"
#include "bot/command_match.hpp"
#include "bot/command_store.hpp"
#include "bot/moderation_state.hpp"
#include "fuzz_input.hpp"
#include "model/command_set.hpp"
#include "model/moderation.hpp"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::bot;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 3);
  const std::string_view text = parts[0];
  auto read = gc::model::command_set_from_text(parts[1]);
  const gc::model::CommandSet set = read ? std::move(*read) : starter_command_set();
  const std::string prefix = effective_prefix(set.prefix);

  const std::string args = command_args(text, prefix);
  if (auto word = command_word(text, prefix)) {
    if (*word != gc::unicode::to_lower_full(*word)) __builtin_trap();
    CommandIndex index;
    index.build(set);
    if (const gc::model::Command* command = index.find(set, *word)) {
      if (!command->enabled) __builtin_trap();
      (void)render_response(*command, "viewer", "streamer", args);
      (void)parse_counter_action(command->action);
    }
  }
  if (const gc::model::StoreItem* item = find_store_item(set, text))
    if (!item->enabled) __builtin_trap();
  (void)parse_counter_action(text);
  (void)parse_amount(args, 1000);
  (void)parse_i64_strict(first_word(args));
  (void)cut_chars(text, 60);
  (void)split_ws(text);
  if (irc_safe(text).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();

  gc::model::Moderation moderation = gc::model::default_moderation();
  moderation.enabled = true;
  moderation.max_length = 200;
  moderation.max_repeat = 8;
  moderation.banned_words = lines_of(parts[2]);
  (void)moderate_message(text, static_cast<std::uint32_t>(size % 7), moderation);
  for (const std::string_view token : split_ws(text)) {
    const std::string lower = gc::unicode::to_lower_full(token);
    if (looks_like_link(lower)) (void)host_permitted(link_host(lower), "twitch.tv");
  }
  // Every reply template with what a viewer controls: the name shown and the arguments.
  for (const auto& command : set.commands) (void)render_response(command, text, "streamer", args);
  return 0;
}
