// Raid shoutouts: the chat bot's request file, then the raider's card on stream and on the dashboard.
#include "listener/router.hpp"
#include "base/files.hpp"
#include "listener/channel_commands.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::listener {

using json::Value;

void queue_raid_shoutout(const ListenerRouter& r, const std::string& name, const std::string& login,
                         std::int64_t viewers) {
  const auto folder = r.data_root / "imported";
  (void)create_folders(folder);
  const std::int64_t now = r.services.clock ? r.services.clock->unix_ms() : 0;
  Value request{{"login", login},
                {"name", name},
                {"nonce", static_cast<std::uint64_t>(now < 0 ? 0 : now)},
                {"url", login.empty() ? std::string() : http::endpoints().twitch_web + "/" + login},
                {"viewers", viewers}};
  // Replaced whole through a temporary file: the bot, reading on its own thread, never sees half a request.
  (void)write_file_atomic(folder / "shoutout-cmd.json", json::write_json_pretty(request));
}

void send_raid_shoutout(const ListenerRouter& r, std::string_view login) {
  while (login.starts_with('@')) login.remove_prefix(1);
  if (login.empty()) return;
  const RouterServices& s = r.services;
  if (!s.twitch_session || !s.user_card) return;
  auto session = s.twitch_session();
  if (!session) return;
  auto card = s.user_card(*session, login);
  if (!card) {
    if (s.crash_log) s.crash_log("shoutout", card.error().message);
    return;
  }
  const Value frame = listener::shoutout_card(std::move(*card), s.clock ? s.clock->unix_ms() : 0);
  if (s.publish) s.publish(json::write_json_compact(frame));
  if (s.emit) s.emit("shoutout", frame);
}

}  // namespace gc::listener
