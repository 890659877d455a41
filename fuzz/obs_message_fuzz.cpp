// Messages from OBS's WebSocket server: the Hello, the Identified and request responses, and the answers the
// requests read fields out of.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_operations.hpp"
#include "obs/obs_requests.hpp"
#include "obs/obs_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::obs;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = gc::json::json_from_text(text);
  if (!message) return 0;
  (void)identify_for_hello(*message, "");
  (void)identify_for_hello(*message, "secret");
  (void)is_identified(*message);
  (void)response_to(*message, "gc-1");
  if (message->is_object())
    if (auto d = message->find("d"); d != message->end()) {
      (void)output_active(*d);
      (void)string_members(*d, "scenes", "sceneName");
      (void)string_members(*d, "sceneItems", "sourceName");
    }
  return 0;
}
