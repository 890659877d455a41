// Engine.IO and Socket.IO text packets from the tip services' sockets, down to the tip they carry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "chat/donation_socket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::chat;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto terms = parse_open_terms(text)) {
    EngineIoHeartbeat heartbeat;
    heartbeat.opened(*terms, 0);
    // Through the silence of an Engine.IO 3 server: the client's ping, then the unanswered ping.
    std::int64_t now = 0;
    for (int i = 0; i < 3; ++i)
      if (auto next = heartbeat.next_step_at()) {
        if (*next < now) __builtin_trap();
        now = *next;
        (void)heartbeat.step(now);
      }
  }
  (void)parse_open_packet(text);
  const SocketPacket packet = parse_packet_kind(text);
  // The event's payload points into the packet.
  if (!packet.payload.empty() &&
      (packet.payload.data() < text.data() || packet.payload.data() + packet.payload.size() > text.data() + size))
    __builtin_trap();
  if (packet.kind != PacketKind::Event) return 0;
  auto event = parse_socket_event(packet.payload);
  if (!event) return 0;
  for (DonationProvider provider : {DonationProvider::StreamElements, DonationProvider::Streamlabs})
    for (const DonationTip& tip : parse_donation_event(provider, event->first, event->second))
      // What is posted to the hub reads back as JSON, as the overlays read it.
      if (!gc::json::json_from_text(gc::json::write_json_compact(tip_alert_body(tip)))) __builtin_trap();
  return 0;
}
