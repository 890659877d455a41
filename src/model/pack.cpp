/*
 * Describes to the record layer how a pack, its assets and the import summary map to JSON, and
 * puts text writers and a pack reader on top. The overlays field goes through its own codec, which
 * passes a JSON object through unchanged and refuses other kinds.
 */
#include "model/pack.hpp"

#include "base/record.hpp"

namespace gc::model {

namespace {

// `overlays`: a JSON object of free values. In text a repeated overlay name keeps its last value.
struct OverlayMapCodec {
  static constexpr std::string_view kExpected = "a map";
  static Result<void> read(record::TextReader& r, json::Value& out) {
    // The kind is tested before the value is read, so an array or null ends here and out keeps
    // what it had.
    if (GC_TRY(r.peek_kind()) != json::Kind::object) return std::unexpected(r.invalid_type(kExpected));
    out = GC_TRY(r.read_value());
    return {};
  }
  static Result<void> read(const json::Value& v, json::Value& out) {
    // The same rule for a value already parsed: an empty object passes, null does not.
    if (!v.is_object()) return std::unexpected(record::invalid_type(v, kExpected));
    out = v;
    return {};
  }
  static void write(record::TextWriter& w, const json::Value& v) { w.value(v); }
  static json::Value to_value(const json::Value& v) { return v; }
};

}  // namespace

GC_RECORD(Asset, "Asset", GC_FIELD(rel), GC_FIELD(b64))

GC_RECORD(Pack, "Pack",
          GC_FIELD(format), GC_FIELD(pack_version), GC_FIELD(name), GC_FIELD(created), GC_FIELD(app_version),
          GC_FIELD(alerts).or_default([] { return std::optional<json::Value>(); }).omit_when_absent(),
          GC_FIELD_CODEC(overlays, "overlays", OverlayMapCodec).or_default([] { return json::Value::object(); }),
          GC_FIELD(commands).or_default([] { return std::optional<json::Value>(); }).omit_when_absent(),
          GC_FIELD(assets).or_default([] { return std::vector<Asset>{}; }))

GC_RECORD(PackImportSummary, "PackImportSummary",
          GC_FIELD(name), GC_FIELD(alerts), GC_FIELD(overlays), GC_FIELD(commands), GC_FIELD(assets))

std::string write_pack_compact(const Pack& pack) { return record::write_compact(pack); }
// The field table does not compare the format name or limit the version; install_pack and
// apply_pack do that.
Result<Pack> pack_from_text(std::string_view text) { return record::from_text<Pack>(text); }

std::string write_pack_import_summary_compact(const PackImportSummary& summary) {
  return record::write_compact(summary);
}

}  // namespace gc::model
