#include "bot/twitch_access.hpp"

namespace gc::bot {

TwitchAccess default_twitch_access() {
  TwitchAccess a;
  a.ensure_session = [](const std::string&, const std::filesystem::path&) -> Result<TwitchAccount> {
    return fail("not connected to Twitch");
  };
  a.create_clip = [](const TwitchAccount&) -> Result<std::string> { return fail("not connected to Twitch"); };
  a.delete_message = [](const TwitchAccount&, const std::string&) -> Result<void> {
    return fail("not connected to Twitch");
  };
  a.timeout_user = [](const TwitchAccount&, const std::string&, std::optional<std::uint32_t>,
                      const std::string&) -> Result<void> { return fail("not connected to Twitch"); };
  return a;
}

}  // namespace gc::bot
