#pragma once
// The `.gcpack` document (`Pack` with its `Asset`s) and the import of a pack into the settings folder.
//
// A pack comes from outside, so nothing in it may steer a write out of `imported`: every asset path is checked
// before the first file is written, and overlay names that are not plain file names are passed over.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::model {

struct Asset {
  std::string rel;  // path inside `imported`, "media/..." or "overlay-assets/..."
  std::string b64;  // the file's bytes, standard Base64 with padding
  bool operator==(const Asset&) const = default;
};

struct Pack {
  std::string format;  // "gcpack"
  std::uint32_t pack_version = 0;
  std::string name;
  std::string created;  // Unix seconds in decimal, or empty
  std::string app_version;
  std::optional<json::Value> alerts;    // alerts.json; left out of the text when absent
  json::Value overlays = json::Value::object();  // overlay name -> configuration
  std::optional<json::Value> commands;  // commands.json; left out of the text when absent
  std::vector<Asset> assets;
  bool operator==(const Pack&) const = default;
};

inline constexpr std::uint32_t kPackVersion = 1;  // the highest pack layout this program reads

[[nodiscard]] std::string write_pack_compact(const Pack& pack);
[[nodiscard]] Result<Pack> pack_from_text(std::string_view text);

// An asset reference as packs use it: surrounding Unicode white space trimmed, one "/imported/" or "imported/"
// prefix and leading "/" dropped; refused when it holds "..", a backslash or a control character, is shorter than
// 6 bytes, or does not begin "media/" (or "overlay-assets/" with at least 15 bytes).
[[nodiscard]] std::optional<std::string> normalize_asset_rel(std::string_view text);

// True for a name that stays a plain file name inside `overlays`: not empty, no "/", "\", ":", "..", no leading
// dot and no control character.
[[nodiscard]] bool is_plain_overlay_name(std::string_view name);

struct PackImportSummary {
  std::string name;
  std::uint64_t alerts = 0;  // elements of the "alerts" array of the pack's alerts value
  std::uint64_t overlays = 0;
  bool commands = false;
  std::uint64_t assets = 0;
  bool operator==(const PackImportSummary&) const = default;
};

[[nodiscard]] std::string write_pack_import_summary_compact(const PackImportSummary& summary);

// Writes the pack's contents into data root / imported, replacing files of the same names. In order: format and
// version checks, then every asset path (resolved inside `imported`, through links too) before anything is
// written; then assets, alerts.json, commands.json and the overlays. Errors: "not a glowcast pack (.gcpack)",
// "this pack needs a newer glowcast (pack v{n} > v1)", "bad asset path: {rel}", "create imported: {os}",
// "decode {rel}: {why}", "write {rel}: {os}", "write alerts.json: {os}", "write commands.json: {os}",
// "create overlays dir: {os}", "write {name}.json: {os}". A failure part way keeps what was written before it.
[[nodiscard]] Result<PackImportSummary> apply_pack(const std::filesystem::path& data_root, const Pack& pack,
                                                   const Clock& clock = system_clock());

}  // namespace gc::model
