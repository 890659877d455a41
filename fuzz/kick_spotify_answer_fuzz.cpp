// Kick's channel answer (the chatroom and channel ids, the live viewer count) and Spotify's answers (what is
// playing, the token answers of the code exchange and the refresh), fetched by the program's own clients from a
// loopback stand-in that answers the input (the first byte picks the status, the next the request), then read
// directly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "chat/kick_chat.hpp"
#include "fuzz_answers.hpp"
#include "media/spotify_auth.hpp"
#include "media/spotify_poller.hpp"
#include "platform/http/endpoints.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = gc::fuzz::answer_from_input(data, size, 2, [](gc::http::Endpoints& e, const std::string& origin) {
    e.kick_web = e.spotify_accounts = e.spotify_api = origin;
  });
  if (!answer) return 0;
  const std::string_view body = *answer;

  // One request per input, picked by the second byte.
  std::optional<std::chrono::milliseconds> wait;
  switch (data[1] % 5) {
    case 0: (void)gc::chat::lookup_kick_channel("streamer"); break;
    case 1: (void)gc::chat::kick_live_viewers("streamer"); break;
    case 2: (void)gc::media::spotify_currently_playing("token", &wait); break;
    case 3: (void)gc::media::spotify_refresh("client", "refresh"); break;
    default: (void)gc::media::spotify_exchange_code("client", "code", "verifier", 43019); break;
  }
  (void)gc::chat::parse_kick_chatroom_id(std::string(body));
  if (auto answer = gc::json::json_from_text(body)) (void)gc::media::track_from_currently_playing(*answer);
  return 0;
}
