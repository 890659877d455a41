#pragma once
// The Twitch calls the bot makes, behind one seam: the sign-in (the process's shared holder of it, validated hourly
// and renewed when due), clips and the two moderation actions. Production uses the listener's sign-in and Helix calls; tests give their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::bot {

// The sign-in's error when no Twitch tokens are cached.
inline constexpr std::string_view kNotConnectedText = "not connected to Twitch";

struct TwitchAccount {
  std::string client_id;
  std::string access_token;
  std::string login;
  std::string user_id;
};

struct TwitchAccess {
  std::function<Result<TwitchAccount>(const std::string& client_id, const std::filesystem::path& auth_record)>
      ensure_session;
  // Twitch refused `access_token` (chat's login failure): one renewal of the shared sign-in.
  std::function<void(const std::string& client_id, const std::filesystem::path& auth_record,
                     const std::string& access_token)>
      renew;
  // The sign-in's hourly validate and renewal before expiry; called on every wake, cheap when nothing is due.
  std::function<void(const std::string& client_id, const std::filesystem::path& auth_record)> maintain;
  // After a suspend: validate the sign-in at once.
  std::function<void(const std::string& client_id, const std::filesystem::path& auth_record)> check_now;
  std::function<Result<std::string>(const TwitchAccount&)> create_clip;
  std::function<Result<void>(const TwitchAccount&, const std::string& message_id)> delete_message;
  std::function<Result<void>(const TwitchAccount&, const std::string& user_id, std::optional<std::uint32_t> seconds,
                             const std::string& reason)>
      timeout_user;
  // Runs a moderation call (a delete or a timeout) away from the chat reading thread: a 429 is waited out there,
  // and a burst of spam is exactly when these calls are needed. Unset: on the calling thread.
  std::function<void(std::function<void()>)> run_moderation;
  // Runs a clip request away from the reading thread and from the moderation calls: Twitch makes the clip some
  // seconds later and it is looked for up to a minute. Unset: on the calling thread.
  std::function<void(std::function<void()>)> run_clip;
};

// The program's Twitch client.
[[nodiscard]] TwitchAccess default_twitch_access();

}  // namespace gc::bot
