#pragma once
// The dashboard's alert commands: test, preview, replay and mute act on the overlays through one frame each; the
// list reads the alert file; the pickers copy a chosen file into the settings folder. Nothing here renders; the
// frames go to the sink each is given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

class FileDialogs;

// `vars` as test alerts carry it: an object (anything else becomes {}) with `__test` true.
[[nodiscard]] json::Value test_vars(json::Value vars);

// Publishes {"event","vars"} with test vars. Never passes through /fire, so it is never replayed.
void fire_alert(const std::string& event, json::Value vars, server::FrameSink& frames = server::process_frame_sink());
// Publishes {"alert","t":"alertPreview","vars"} with test vars; the design is passed through unchanged.
void preview_alert(json::Value alert, json::Value vars, server::FrameSink& frames = server::process_frame_sink());

// Publishes the newest body posted to /fire again with `vars.__replay` true and answers its event word ("alert"
// when it has none). Errors: "no live alert to replay yet"; the JSON reader's text; a remembered body that is not
// an object: "the last alert is not a JSON object".
[[nodiscard]] Result<std::string> replay_last_alert(const std::optional<std::string>& last_fired,
                                                   server::FrameSink& frames = server::process_frame_sink());

// The frame half of muting, shared by the mute hotkeys and POST /action: {"mute":muted,"t":"control"}.
void send_alerts_muted(bool muted, server::FrameSink& frames = server::process_frame_sink());

// The alert file through the settings store (backup fallback). Error:
// "no alerts imported yet — import a Botrix bid first" when there is no file; when there is one that does not read,
// its reason and " — the file could not be read and is kept as it is".
[[nodiscard]] Result<json::Value> list_alerts(const std::filesystem::path& data_root);

// Asks for one file for an alert design and copies it into imported/media under its own name. Answers
// {"kind","path"} ("sound" for a sound pick, else "video", "gif" or "image" by extension) or null for every failure.
[[nodiscard]] json::Value pick_alert_media(const std::filesystem::path& data_root, const std::string& kind,
                                           FileDialogs& dialogs);

// Asks for a picture and copies it into imported/overlay-assets: answers "/imported/overlay-assets/<name>" or
// nothing for every failure.
[[nodiscard]] std::optional<std::string> import_overlay_asset(const std::filesystem::path& data_root,
                                                              FileDialogs& dialogs);

// The frame that tells overlays to fetch alerts.json again.
[[nodiscard]] json::Value reload_alerts_frame();
// The frame that tells the alert overlay to read sync.json again (it reads it at load, not for every alert).
[[nodiscard]] json::Value reload_sync_frame();

}  // namespace gc::alerts
