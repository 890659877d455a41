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
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

namespace codecs {
// `overlays`: a JSON object of free values. In text a repeated overlay name keeps its last value.
struct OverlayMap {
  static constexpr std::string_view kExpected = "a map";
  static Result<void> read(record::TextReader& r, json::Value& out) {
    if (GC_TRY(r.peek_kind()) != json::Kind::object) return std::unexpected(r.invalid_type(kExpected));
    out = GC_TRY(r.read_value());
    return {};
  }
  static Result<void> read(const json::Value& v, json::Value& out) {
    if (!v.is_object()) return std::unexpected(record::invalid_type(v, kExpected));
    out = v;
    return {};
  }
  static void write(record::TextWriter& w, const json::Value& v) { w.value(v); }
  static json::Value to_value(const json::Value& v) { return v; }
};
}  // namespace codecs

struct Asset {
  std::string rel;  // path inside `imported`, "media/..." or "overlay-assets/..."
  std::string b64;  // the file's bytes, standard Base64 with padding
  bool operator==(const Asset&) const = default;
};
GC_RECORD(Asset, "Asset", GC_FIELD(rel), GC_FIELD(b64))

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
GC_RECORD_WITH_DEFAULTS(Pack, "Pack",
                        GC_FIELD(format).required(), GC_FIELD(pack_version).required(), GC_FIELD(name).required(),
                        GC_FIELD(created).required(), GC_FIELD(app_version).required(),
                        GC_FIELD(alerts).omit_when_absent(), GC_FIELD_CODEC(overlays, "overlays", codecs::OverlayMap),
                        GC_FIELD(commands).omit_when_absent(), GC_FIELD(assets))
GC_RECORD_OPERATIONS(Pack, pack)

inline constexpr std::uint32_t kPackVersion = 1;  // the highest pack layout this program reads

// An asset reference as a path inside `imported` ("media/..." or "overlay-assets/..."), or nothing when it holds
// "..", "\\", a control character or a folder or file name with a leading dot.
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
GC_RECORD(PackImportSummary, "PackImportSummary",
          GC_FIELD(name), GC_FIELD(alerts), GC_FIELD(overlays), GC_FIELD(commands), GC_FIELD(assets))
GC_RECORD_OPERATIONS(PackImportSummary, pack_import_summary)

[[nodiscard]] Result<PackImportSummary> apply_pack(const std::filesystem::path& data_root, const Pack& pack,
                                                   const Clock& clock = system_clock());

}  // namespace gc::model
