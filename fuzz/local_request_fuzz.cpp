// Requests to the local servers other than the hub (the browser shell, the sign-in callbacks): the strict reader fed
// in two pieces, what the servers then take from the request (Host, Origin, query items, the path), the bridge's
// call and dialog bodies, and the code of a sign-in callback.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/spotify_auth.hpp"
#include "base/percent_encoding.hpp"
#include "platform/local_http/loopback.hpp"
#include "platform/local_http/request.hpp"
#include "platform/shell/bridge_bodies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lh = gc::platform::local_http;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  lh::HttpLimits limits;
  limits.body = 64 * 1024;
  lh::HttpRequestParser parser(limits);
  std::size_t used = parser.feed(bytes.substr(0, cut));
  if (!parser.done()) used += parser.feed(bytes.substr(cut));
  if (used > size) __builtin_trap();
  const lh::HttpRequest& request = parser.request();
  if (parser.state() == lh::HttpRequestParser::State::complete) {
    if (request.body.size() > limits.body) __builtin_trap();
    (void)lh::is_loopback_host(request.header("host"));
    (void)lh::is_loopback_origin(request.header("origin"));
    for (std::string_view key : {"page", "window", "dialog", "name", "code", "state"}) (void)request.query_value(key);
    (void)lh::percent_decode(request.path);
    (void)gc::platform::shell::parse_page_call(request.body);
    (void)gc::platform::shell::parse_dialog_answer(request.body);
  }
  // The server core's form: the head only, the body left to the core.
  lh::StrictHeadReader head(limits);
  if (head.feed(bytes) > size) __builtin_trap();
  if (head.complete()) (void)lh::hosts_are_loopback(head.hosts());
  (void)gc::media::parse_callback_code(bytes);
  (void)gc::form_decode_component(bytes);
  return 0;
}
