// Requests to the hub: the head as it arrives in pieces, and the bodies of the outside programs that post to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/clock.hpp"
#include "server/http_request.hpp"
#include "server/hub.hpp"
#include "server/json_text.hpp"
#include "server/routes.hpp"
#include "server/static_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::server;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte splits the input into two reads, as a socket may deliver it.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  RequestHeadParser parser;
  std::size_t used = parser.feed(bytes.substr(0, cut));
  if (parser.state() != RequestHeadParser::State::complete && parser.state() != RequestHeadParser::State::failed)
    used += parser.feed(bytes.substr(cut));
  if (used > size) __builtin_trap();
  parser.finish();
  const RequestHead& head = parser.head();
  if (head.content_length > kBodyCap) __builtin_trap();
  if (head.range)
    if (auto range = parse_byte_range(*head.range, 1000); range && (range->first > range->second || range->second >= 1000))
      __builtin_trap();
  (void)decode_request_path(head.target);
  const std::string_view body = bytes.substr(used);
  (void)parse_trackglow_post(body);
  (void)parse_valorant_rr(body, 1);
  // A frame's kind is a piece of the frame itself, never holding a quote or a backslash.
  if (const std::string_view kind = frame_kind(body); !kind.empty())
    if (kind.data() < body.data() || kind.data() + kind.size() > body.data() + body.size() ||
        kind.find_first_of("\"\\") != std::string_view::npos)
      __builtin_trap();
  // A hub of this input's own with no overlay connected, so the frames go nowhere and nothing outlives the run.
  static const gc::ManualClock clock(1);
  Hub hub(HubOptions{&clock, [](std::string_view) {}, nullptr});
  auto reader = hub.register_client(true, {"loud"}, {}, {"chat", "overlay"});  // a reader that names its kinds
  if (!body.empty()) {
    hub.fire_alert(body);  // what POST /fire and /chat do with it
    hub.broadcast_frame(body);
  }
  hub.unregister_client(reader.id);
  return 0;
}
