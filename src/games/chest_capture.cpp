/*
 * Gives the dashboard its pictures of the watched source in two ways. The preview resolves a
 * source name, asks OBS for a PNG, files it as the latest frame and returns it; the poll only
 * hands back a copy of that frame. Both share chest_watch_frame in the state, so a preview
 * replaces the picture a running watch stored, and the watch's next picture replaces the preview.
 */
#include "games/chest_capture.hpp"

#include "base/unicode.hpp"
#include "obs/app_obs.hpp"
#include "obs/obs_requests.hpp"
#include "obs/source_names.hpp"

namespace gc::games {

ChestDeps chest_deps(GamesState& state) { return ChestDeps{obs::shared_obs(state)}; }

std::int64_t chest_unix_ms(const Clock& clock) { return std::max<std::int64_t>(clock.unix_ms(), 0); }

void store_chest_frame(GamesState& state, std::string_view source, std::string screenshot, int width, int height,
                       std::int64_t captured_at) {
  json::Value frame = {{"capturedAt", captured_at},
                       {"height", height},
                       {"imageData", std::move(screenshot)},
                       {"source", std::string(source)},
                       {"width", width}};
  state.chest_watch_frame.set(std::move(frame));
}

Result<std::pair<std::string, std::string>> capture_preview_frame(obs::ObsClient& client, std::string_view source) {
  auto name = GC_TRY(obs::list_likely_video_sources(client, source));
  auto shot = GC_TRY(obs::get_source_screenshot(client, name, "png", kPreviewShotWidth, kPreviewShotHeight));
  return std::pair{std::move(name), std::move(shot)};
}

Result<json::Value> chest_auto_preview(GamesState& state, const ChestDeps& deps, std::string_view source) {
  const std::string wanted = unicode::trim_white_space(source);
  if (wanted.empty()) return fail("Enter the OBS source name to preview (for example, Game Capture).");
  auto captured = GC_TRY(obs::with_obs_retry(deps.obs, [&](obs::ObsClient& c) { return capture_preview_frame(c, wanted); }));
  auto& [name, shot] = captured;
  // The stored frame takes its own copy of name and picture here, so this must come before both
  // are moved into the answer.
  store_chest_frame(state, name, shot, kPreviewShotWidth, kPreviewShotHeight, chest_unix_ms(*deps.clock));
  return json::Value{{"height", kPreviewShotHeight},
                     {"imageData", std::move(shot)},
                     {"source", std::move(name)},
                     {"width", kPreviewShotWidth}};
}

json::Value chest_auto_frame(GamesState& state) {
  // The flag goes into a copy, so the stored frame never holds it and the answer shows the running
  // state at poll time.
  json::Value answer = state.chest_watch_frame.copy().value_or(json::Value::object());
  answer["active"] = state.chest_watch_running_flag.is_running();
  return answer;
}

}  // namespace gc::games
