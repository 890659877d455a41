// The answers of YouTube's Data API to the signed-in feed: the account's own channel (id and title kept with the
// sign-in) and its active broadcast's live chat, fetched by the program's own clients from a loopback stand-in
// that answers the input (the first byte picks the status). The access token reaches no error text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/youtube_oauth.hpp"
#include "chat/youtube_signed_in.hpp"
#include "fuzz_answers.hpp"
#include "model/tokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = gc::fuzz::answer_from_input(data, size, 1, [](gc::http::Endpoints& e, const std::string& origin) {
    e.google_apis = origin;
  });
  if (!answer) return 0;
  constexpr std::string_view kToken = "ya29.SecretAccess";
  gc::model::YoutubeTokens tokens;
  tokens.access_token = std::string(kToken);
  tokens.refresh_token = "1//refresh";
  if (auto looked = gc::chat::lookup_youtube_channel(tokens); !looked)
    if (looked.error().message.find(kToken) != std::string::npos) __builtin_trap();
  if (auto chat = gc::chat::find_active_live_chat(kToken); !chat)
    if (chat.error().message.find(kToken) != std::string::npos) __builtin_trap();
  return 0;
}
