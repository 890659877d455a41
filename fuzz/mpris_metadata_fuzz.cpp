// The properties a media player on the session bus answers for its Player interface (PlaybackStatus, Position,
// Metadata with xesam:title, xesam:artist, xesam:album, mpris:artUrl, mpris:length), in the GVariant serialisation
// the bus delivers, of whatever types a player puts there.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media_session/media_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view properties(reinterpret_cast<const char*>(data), size);
  const auto reading = gc::platform::mpris_player_reading("org.mpris.MediaPlayer2.player", properties, 1'700'000'000'000);
  if (reading.player != "player") __builtin_trap();
  if (reading.position_at_ms != 0 && reading.position_at_ms != 1'700'000'000'000) __builtin_trap();
  return 0;
}
