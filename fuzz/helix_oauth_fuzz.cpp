// Answers of Twitch's Helix API and of the sign-in services (Twitch's device flow, token and validation answers,
// Google's and Spotify's token answers), fetched by the program's own clients from a loopback stand-in that answers
// the input (the first byte picks the status, the next the request), and read again directly as the answers'
// readers see them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "chat/youtube_oauth.hpp"
#include "fuzz_answers.hpp"
#include "listener/helix.hpp"
#include "listener/twitch_auth.hpp"
#include "media/spotify_auth.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/retry_after.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = gc::fuzz::answer_from_input(data, size, 2, [](gc::http::Endpoints& e, const std::string& origin) {
    e.twitch_helix = e.twitch_oauth = origin;
  });
  if (!answer) return 0;
  const std::string_view body = *answer;

  using namespace gc::listener;
  // One request per input, picked by the second byte: the answers are the input, the requests only vary.
  const TwitchSession s{"client", "token", "42", "streamer"};
  switch (data[1] % 10) {
    case 0: (void)helix_create_clip(s); break;
    case 1: (void)helix_get_channel_delay(s); break;
    case 2: (void)helix_get_viewer_count(s); break;
    case 3: (void)helix_get_channel_info(s); break;
    case 4: (void)helix_get_user_card(s, "@viewer"); break;
    case 5: (void)helix_search_categories(s, "just chatting"); break;
    case 6: (void)helix_get_stream_started_at(s); break;
    case 7: (void)helix_create_marker(s, "marker"); break;
    case 8: (void)validate_twitch_token("token"); break;
    default: (void)refresh_twitch_token("client", "refresh"); break;
  }

  (void)tokens_from_text(body);
  (void)device_resp_from_text(body);
  (void)token_resp_from_text(body);
  (void)validate_resp_from_text(body);
  const gc::ManualClock clock(1'700'000'000'000);
  if (auto answer = gc::json::json_from_text(body)) {
    (void)gc::chat::parse_google_tokens(*answer, std::nullopt, clock);
    (void)gc::chat::parse_google_tokens(*answer, std::string("refresh"), clock);
    (void)gc::media::tokens_from_token_response(*answer, clock);
  }
  gc::http::Response limited{429, {{"Retry-After", std::string(body.substr(0, 64))}}, std::string(body), ""};
  (void)gc::http::requested_wait(limited, 1'700'000'000'000);
  return 0;
}
