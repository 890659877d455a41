#pragma once
// The `.gcpack` document (`Pack` with its `Asset`s) and the import of a pack into the settings folder.
//
// A pack comes from outside, so nothing in it may steer a write out of `imported`: every asset path is checked
// before the first file is written, and overlay names that are not plain file names are passed over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// An import runs in two phases, as a profile switch does. Staging: every file the pack brings (assets decoded,
// alerts.json, commands.json, the overlay files) is written below data root / ".pack-import" while nothing live is
// touched. Installing: a journal is written, then each staged file is renamed over its place in `imported`. A run
// cut short while staging leaves no journal and start-up discards the staging; one cut short after the journal is
// finished by start-up (complete_pack_import). Either way the old setup or the new one is live, whole.

// Told about every point of an import where a kill could cut it short ("staged <rel>", "journal", "installed <rel>",
// "cleaned"); tests kill there.
using PackProbe = std::function<void(std::string_view point)>;

// The next piece of a pack's text; an empty piece is its end.
using PackSource = std::function<Result<std::string_view>()>;

struct PackReadLimits {
  std::uint64_t max_asset_bytes = 256u << 20;     // one asset, decoded: "asset too large: <rel>"
  std::uint64_t max_document_bytes = 64u << 20;   // everything but the assets' Base64
  // Called once an asset's path is known and normalises; its error refuses the pack.
  std::function<Result<void>(const std::string& rel)> check_asset;
};

// A pack whose assets are staged (only their paths stay in `pack.assets`, `b64` empty). Dropped before
// install_pack, its staging is removed. One import stages at a time; a second waits.
class StagedPack {
 public:
  StagedPack(StagedPack&&) noexcept;
  StagedPack& operator=(StagedPack&&) noexcept;
  ~StagedPack();
  Pack pack;

 private:
  friend class PackStager;
  friend Result<PackImportSummary> install_pack(const std::filesystem::path&, StagedPack&, const Clock&,
                                                const PackProbe&);
  StagedPack();
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a pack from `source` piece by piece, streaming each asset's Base64 through the decoder into its staged
// file, so no asset is ever whole in memory and a cap stops the read where it is passed. Errors: "not a valid
// glowcast pack (.gcpack)" for text that is not a pack, the format and version refusals, "bad asset path: <rel>",
// "asset too large: <rel>", "decode <rel>: <why>", check_asset's, "write <rel>: <reason>", the source's own.
[[nodiscard]] Result<StagedPack> stage_pack(const std::filesystem::path& data_root, const PackSource& source,
                                            const PackReadLimits& limits = {}, const PackProbe& probe = {});

// Installs a staged pack: alerts.json, commands.json and the overlay files written beside the assets (a live file
// of these that does not decode is kept as <name>.corrupt-<unix ms> first), the journal, then the renames.
[[nodiscard]] Result<PackImportSummary> install_pack(const std::filesystem::path& data_root, StagedPack& staged,
                                                     const Clock& clock = system_clock(),
                                                     const PackProbe& probe = {});

// Start-up: finishes an import that reached its journal, discards one that did not.
[[nodiscard]] Result<void> complete_pack_import(const std::filesystem::path& data_root);

// A pack already in memory, staged and installed as above (every asset path is checked before anything is written).
[[nodiscard]] Result<PackImportSummary> apply_pack(const std::filesystem::path& data_root, const Pack& pack,
                                                   const Clock& clock = system_clock(),
                                                   const PackProbe& probe = {});

}  // namespace gc::model
