#pragma once
// Packs (.gcpack): a whole look in one file — the alert file, the chat bot's commands, every overlay configuration
// and the media files they refer to. Export gathers it from the settings folder; import writes it back.
//
// A pack comes from outside: its asset paths and overlay names are checked, nothing is written outside `imported`,
// decoded assets are size-capped, and custom alert code it carries is stored switched off.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "model/pack.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

class FileDialogs;

// The largest asset a pack may carry, decoded, and the largest pack file that is read.
inline constexpr std::size_t kMaxPackAssetBytes = 256u << 20;
inline constexpr std::size_t kMaxPackFileBytes = 1024u << 20;
// The most a pack may hold besides its assets' Base64 (alerts, commands, overlays), kept in memory while it is read.
inline constexpr std::size_t kMaxPackDocumentBytes = 64u << 20;

// Appends the value's asset references (strings that normalize as assets), depth first, object members in key
// order, keys never; each normalized reference once.
void collect_asset_refs(const json::Value& value, std::vector<std::string>& refs);

// The file parsed as JSON, or nothing (no backup fallback).
[[nodiscard]] std::optional<json::Value> read_json_file(const std::filesystem::path& path);

// Gathers the pack from data root / imported. Error: "nothing to export yet — set up alerts or an overlay first".
[[nodiscard]] Result<model::Pack> build_pack(const std::filesystem::path& data_root, const std::string& name,
                                             const std::string& app_version, const std::string& created);

// The proposed file stem: the trimmed name with every character that is not a letter, a digit, "_" or "-" as "-";
// "glowcast-pack" for a missing or blank name.
[[nodiscard]] std::string pack_file_stem(const std::optional<std::string>& name);

// Body of `export_pack`: answers the written path. Errors: "export cancelled", the dialog's own error, the build's
// error, "write pack: {os}".
[[nodiscard]] Result<std::string> export_pack(const std::filesystem::path& data_root,
                                              const std::optional<std::string>& name, const std::string& app_version,
                                              FileDialogs& dialogs, const Clock& clock = system_clock());

// Everything that turns custom code on in an alerts value is switched off.
void switch_off_custom_code(json::Value& alerts);

// Reads pack text and writes it into the settings folder, then publishes every overlay it carried and the alerts
// reload frame. A pack is refused whole, with nothing live changed, when an asset is not a picture, sound, video or
// font, or an overlay name is one set_overlay_config would refuse; the import is journaled (model::stage_pack,
// model::install_pack), so a failure or a kill at any point leaves the old setup or the new one. Errors: "not a
// valid glowcast pack (.gcpack)", "asset too large: {rel}" (found while decoding, not after), "pack asset is not a
// picture, sound, video or font: {rel}", "pack overlay name \"{name}\" is not allowed (letters, digits, - and _
// only)", and those of model::stage_pack and model::install_pack.
[[nodiscard]] Result<model::PackImportSummary> import_pack_text(const std::filesystem::path& data_root,
                                                                std::string_view text,
                                                                const Clock& clock = system_clock(),
                                                                server::FrameSink& frames = server::process_frame_sink());

// Body of `import_pack`: "import cancelled", the dialog's own error, "read pack: {os}", then as import_pack_text,
// the file read piece by piece ("read pack: the file is larger than a pack can be" once it passes the cap).
[[nodiscard]] Result<model::PackImportSummary> import_pack(const std::filesystem::path& data_root,
                                                           FileDialogs& dialogs, const Clock& clock = system_clock(),
                                                           server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::alerts
