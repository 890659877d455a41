/*
 * Exports the alerts, commands, overlay configurations and the files they refer to as one pack,
 * and imports such a pack. Export asks for a target, gathers the JSON documents, searches them for
 * asset paths and embeds those files as base64. Both imports feed a chunk source to one shared
 * routine, which stages the pack, checks its names, switches off custom code and then installs.
 * Open overlays are told only after the install has succeeded. The order of these steps matters,
 * because install_pack takes the staged pack as the checks left it.
 */
#include "alerts/packs.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "alerts/alert_commands.hpp"
#include "alerts/alert_file.hpp"
#include "alerts/asset_types.hpp"
#include "alerts/frames.hpp"
#include "alerts/file_dialogs.hpp"
#include "alerts/overlay_config.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep a byte above 127 from being sign-extended and flooding the
    // higher bits of the group.
    const auto g = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += alphabet[(g >> 6) & 63];
    out += alphabet[g & 63];
  }
  // One or two bytes left over are padded to four characters: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t g = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) g |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += rest == 2 ? alphabet[(g >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The name becomes a key in the pack's JSON text, and JSON exchanged as text has to be UTF-8.
bool is_valid_utf8_name(const fs::path& p) { return unicode::is_valid_utf8(p.string()); }

}  // namespace

// Walks all nested values but not the object keys. The caller passes the same refs for several
// documents, so a file used by both an alert and an overlay is listed once.
void collect_asset_refs(const json::Value& value, std::vector<std::string>& refs) {
  if (value.is_string()) {
    auto rel = model::normalize_asset_rel(value.get_ref<const std::string&>());
    if (rel && std::find(refs.begin(), refs.end(), *rel) == refs.end()) refs.push_back(std::move(*rel));
  } else if (value.is_array() || value.is_object()) {
    for (const auto& element : value) collect_asset_refs(element, refs);
  }
}

// A missing file and one that is not JSON give the same empty answer, so build_pack leaves either
// out and goes on.
std::optional<json::Value> read_json_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = json::json_from_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<model::Pack> build_pack(const fs::path& data_root, const std::string& name, const std::string& app_version,
                               const std::string& created) {
  const fs::path imported = model::imported_dir(data_root);
  model::Pack pack;
  pack.format = "gcpack";
  pack.pack_version = model::kPackVersion;
  pack.name = name;
  pack.created = created;
  pack.app_version = app_version;
  pack.alerts = read_json_file(imported / "alerts.json");
  pack.commands = read_json_file(imported / "commands.json");
  std::error_code ec;
  // The error code forms keep a missing overlays folder from throwing: the loop just does not run,
  // and a pack of alerts or commands alone is still possible.
  for (fs::directory_iterator it(imported / "overlays", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".json" || !is_valid_utf8_name(p.stem())) continue;
    if (auto value = read_json_file(p)) pack.overlays[p.stem().string()] = std::move(*value);
  }
  if (!pack.alerts && !pack.commands && pack.overlays.empty())
    return fail("nothing to export yet — set up alerts or an overlay first");

  std::vector<std::string> refs;
  if (pack.alerts) collect_asset_refs(*pack.alerts, refs);
  if (pack.commands) collect_asset_refs(*pack.commands, refs);
  for (const auto& overlay : pack.overlays) collect_asset_refs(overlay, refs);
  std::error_code canon_ec;
  const fs::path base = fs::weakly_canonical(imported, canon_ec);
  for (const auto& rel : refs) {
    std::error_code type_ec;
    const fs::path file = imported / fs::path(rel);
    // A reference to a file that is not there is skipped; the document keeps its text, and the
    // pack carries no bytes for it.
    if (!fs::is_regular_file(file, type_ec)) continue;
    // A link that leads out of the settings folder does not take an outside file into the pack.
    const fs::path real = fs::weakly_canonical(file, type_ec);
    // The file is inside only if every component of the resolved base folder matches the start of
    // its resolved path. If the base itself could not be resolved, no assets are packed.
    if (type_ec || canon_ec || std::mismatch(base.begin(), base.end(), real.begin(), real.end()).first != base.end())
      continue;
    if (!is_media_or_font_name(rel)) continue;  // an import would refuse it
    auto bytes = read_file(file);
    if (!bytes) continue;
    pack.assets.push_back({rel, base64_encode(*bytes)});
  }
  return pack;
}

std::string pack_file_stem(const std::optional<std::string>& name) {
  const std::string trimmed = name ? unicode::trim_white_space(*name) : std::string();
  if (trimmed.empty()) return "glowcast-pack";
  std::string out;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(trimmed.size());
  // U8_NEXT moves i past one code point and gives a negative c for malformed bytes. Letters and
  // digits of any script are copied with all their bytes, and each other code point becomes one
  // "-": "My pack!" gives "My-pack-".
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(trimmed.data(), i, length, c);
    if (c >= 0 && (u_isalnum(c) || c == '_' || c == '-'))
      out.append(trimmed, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    else
      out += '-';
  }
  return out;
}

Result<std::string> export_pack(const fs::path& data_root, const std::optional<std::string>& name,
                                const std::string& app_version, FileDialogs& dialogs, const Clock& clock) {
  const std::string stem = pack_file_stem(name);
  // The pack keeps the name as it was typed, while only the file name uses the cleaned stem.
  const std::string pack_name =
      name && !unicode::trim_white_space(*name).empty() ? *name : std::string("glowcast-pack");
  // Asked before the pack is built, so cancelling does not cost the reading and encoding of the
  // assets.
  auto chosen = GC_TRY(dialogs.save("Export glowcast pack", {"glowcast pack", {"gcpack"}}, stem + ".gcpack"));
  if (!chosen) return fail(ErrorKind::cancelled, "export cancelled");
  const std::int64_t ms = clock.unix_ms();
  // Whole seconds since the Unix epoch as text: 1500 ms gives "1". A clock before the epoch gives
  // an empty text.
  const std::string created = ms < 0 ? std::string() : std::to_string(ms / 1000);
  model::Pack pack = GC_TRY(build_pack(data_root, pack_name, app_version, created));
  const std::string text = model::write_pack_compact(pack);
  if (auto written = write_file_atomic(*chosen, text); !written) return fail("write pack: " + written.error().message);
  return chosen->string();
}

void switch_off_custom_code(json::Value& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Assigns to a member that already exists, so the iterators of the walk stay valid. A
      // "custom" object without "enabled" gets no such member, and the walk goes on inside either
      // kind.
      if (it.key() == "custom" && it->is_object() && it->contains("enabled")) (*it)["enabled"] = false;
      switch_off_custom_code(*it);
    }
  } else if (value.is_array()) {
    for (auto& element : value) switch_off_custom_code(element);
  }
}

namespace {

// Reads, checks and installs a pack from `source`; the open overlays then take its settings and designs.
Result<model::PackImportSummary> import_pack_from(const fs::path& data_root, const model::PackSource& source,
                                                  const Clock& clock, server::FrameSink& frames) {
  model::PackReadLimits limits;
  limits.max_asset_bytes = kMaxPackAssetBytes;
  limits.max_document_bytes = kMaxPackDocumentBytes;
  // The hub serves these files from its own address: a page or script among them would run as the hub.
  limits.check_asset = [](const std::string& rel) -> Result<void> {
    if (!is_media_or_font_name(rel)) return fail("pack asset is not a picture, sound, video or font: " + rel);
    return {};
  };
  // Staging reads and checks the source under the limits above. The checks that follow stand
  // before install_pack, so a pack refused by them is never installed.
  model::StagedPack staged = GC_TRY(model::stage_pack(data_root, source, limits));
  model::Pack& pack = staged.pack;
  // Refused rather than renamed: the overlay pages and cards ask for their configuration by its exact name.
  for (const auto& [overlay, config] : pack.overlays.items())
    if (!is_overlay_name(overlay))
      return fail("pack overlay name \"" + overlay + "\" is not allowed (letters, digits, - and _ only)");
  // pack refers into staged, so the change made here is part of what install_pack receives.
  if (pack.alerts) switch_off_custom_code(*pack.alerts);
  // The import runs beside the command thread (pickers have a thread of their own): the pack's alerts file goes in
  // under the alerts file's lock, so an alert edit or a loudness batch never writes an older file over it.
  Result<model::PackImportSummary> installed = [&] {
    // The lock ends with this lambda, so the frames below are published without holding up other
    // users of the alert file.
    std::lock_guard lock(alerts_file_mutex());
    return model::install_pack(data_root, staged, clock);
  }();
  auto summary = GC_TRY(std::move(installed));
  // Reached only when the install succeeded, since GC_TRY returns on an error: pages are not sent
  // settings that were not saved.
  for (const auto& [overlay, config] : pack.overlays.items()) push_overlay_config(overlay, config, frames);
  // Open overlays drop the designs they hold and read the pack's.
  publish_frame(frames, reload_alerts_frame());
  return summary;
}

}  // namespace

Result<model::PackImportSummary> import_pack_text(const fs::path& data_root, std::string_view text,
                                                  const Clock& clock, server::FrameSink& frames) {
  // The source hands over the whole text on its first call and an empty view afterwards, which
  // means the end. The text must stay valid until the import returns.
  bool given = false;
  return import_pack_from(
      data_root,
      [&]() -> Result<std::string_view> {
        if (given) return std::string_view();
        given = true;
        return text;
      },
      clock, frames);
}

Result<model::PackImportSummary> import_pack(const fs::path& data_root, FileDialogs& dialogs, const Clock& clock,
                                             server::FrameSink& frames) {
  auto chosen = GC_TRY(dialogs.open("Import glowcast pack", {"glowcast pack", {"gcpack"}}));
  if (!chosen) return fail(ErrorKind::cancelled, "import cancelled");
  std::ifstream in(*chosen, std::ios::binary);
  if (!in) return fail("read pack: " + errno_text(errno));
  // One 256 KiB buffer is used for every chunk, so a view returned by the source holds good only
  // until the source is called again.
  std::vector<char> buffer(256u << 10);
  std::uint64_t total = 0;
  return import_pack_from(
      data_root,
      [&]() -> Result<std::string_view> {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count. The call after it gets 0 bytes and returns the empty view that ends the
        // pack.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0 && in.bad()) return fail("read pack: " + errno_text(errno));
        total += got;
        // Counted while reading and tested before the chunk is handed on, so the limit does not
        // depend on a file size asked for beforehand.
        if (total > kMaxPackFileBytes) return fail("read pack: the file is larger than a pack can be");
        return std::string_view(buffer.data(), got);
      },
      clock, frames);
}

}  // namespace gc::alerts
