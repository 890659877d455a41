#pragma once
// The starts of the connections that the kept record brings back: the same bodies the dashboard's commands run,
// without noting anything in the record (a start at program start only repeats what it says).

#include <optional>
#include <string>

#include "base/result.hpp"

namespace gc::app {
struct AppState;
}

namespace gc::commands {

class CommandHost;

[[nodiscard]] Result<void> start_twitch_listener(app::AppState& s, CommandHost& host, std::string client_id);
[[nodiscard]] Result<void> start_chat_bot(app::AppState& s, CommandHost& host, std::string client_id);
[[nodiscard]] Result<void> start_chat_feed(app::AppState& s, std::string platform, std::string channel,
                                           std::optional<std::string> key);
[[nodiscard]] Result<void> start_youtube_signed_in(app::AppState& s);
[[nodiscard]] Result<void> start_donation_socket(app::AppState& s, CommandHost& host, std::string provider,
                                                 std::string token);

}  // namespace gc::commands
