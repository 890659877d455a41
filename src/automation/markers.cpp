#include "automation/markers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "automation/json_list_file.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "listener/helix.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::automation {

namespace fs = std::filesystem;
using json::Value;

namespace {

// Twitch's position for a new stream marker, or nothing on any failure on the way.
std::optional<std::uint32_t> twitch_marker_position(const fs::path& data_root, std::string_view client_id,
                                                    std::string_view label) {
  const std::string id = unicode::trim_white_space(client_id);
  if (id.empty()) return std::nullopt;
  auto session = listener::ensure_twitch_session(id, listener::token_file_path(data_root));
  if (!session) return std::nullopt;
  auto position = listener::helix_create_marker(*session, label);
  if (!position) return std::nullopt;
  return *position;
}

}  // namespace

fs::path markers_path(const fs::path& data_root) { return data_root / "imported" / "markers.json"; }

Result<Value> add_stream_marker(const fs::path& data_root, std::string_view client_id, std::string_view label,
                                const Clock& clock) {
  const std::string text = unicode::trim_white_space(label);
  // Twitch shows the description in its video manager, so an unlabelled marker gets a name there only.
  // The Twitch calls can take seconds: they run before the file is locked.
  const std::optional<std::uint32_t> position =
      twitch_marker_position(data_root, client_id, text.empty() ? kDefaultMarkerLabel : std::string_view(text));
  Value marker{{"at", std::max<std::int64_t>(clock.unix_ms(), 0)},
               {"label", text},
               {"twitch_sec", position ? Value(*position) : Value(nullptr)}};
  auto appended = append_to_json_list(markers_path(data_root), marker, 0, clock);
  if (!appended) return fail("write markers.json: " + appended.error().message);
  return marker;
}

Value get_markers(const fs::path& data_root) { return read_json_list(markers_path(data_root)); }

void clear_markers(const fs::path& data_root) {
  FileLock lock(markers_path(data_root));
  (void)remove_file_if_present(markers_path(data_root));
}

}  // namespace gc::automation
