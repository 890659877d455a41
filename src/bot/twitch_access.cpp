#include "bot/twitch_access.hpp"

#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::bot {

namespace {

listener::TwitchSession session_of(const TwitchAccount& a) {
  return listener::TwitchSession{a.client_id, a.access_token, a.user_id, a.login};
}

}  // namespace

TwitchAccess default_twitch_access() {
  TwitchAccess a;
  a.ensure_session = [](const std::string& client_id, const std::filesystem::path& auth_record)
      -> Result<TwitchAccount> {
    auto s = GC_TRY(listener::ensure_twitch_session(client_id, auth_record));
    return TwitchAccount{s.client_id, s.access_token, s.login, s.user_id};
  };
  a.renew = [](const std::string& client_id, const std::filesystem::path& auth_record, const std::string& token) {
    (void)listener::twitch_sign_in(auth_record).renew(client_id, token);
  };
  a.maintain = [](const std::string& client_id, const std::filesystem::path& auth_record) {
    listener::twitch_sign_in(auth_record).maintain(client_id);
  };
  a.check_now = [](const std::string& client_id, const std::filesystem::path& auth_record) {
    (void)listener::twitch_sign_in(auth_record).check_now(client_id);
  };
  a.create_clip = [](const TwitchAccount& account) { return listener::helix_create_clip(session_of(account)); };
  a.delete_message = [](const TwitchAccount& account, const std::string& message_id) {
    return listener::helix_delete_chat_message(session_of(account), message_id);
  };
  // The bot always gives a duration; without one the longest timeout stands in for a ban.
  a.timeout_user = [](const TwitchAccount& account, const std::string& user_id, std::optional<std::uint32_t> seconds,
                      const std::string& reason) {
    return listener::helix_timeout_user(session_of(account), user_id, seconds.value_or(listener::kMaxTimeoutSeconds),
                                        reason);
  };
  return a;
}

}  // namespace gc::bot
