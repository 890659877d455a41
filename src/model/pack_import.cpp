#include <algorithm>
#include <array>
#include <system_error>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "model/command_set.hpp"
#include "model/pack.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Standard alphabet, canonical padding, no stray bits: exactly the texts that an encoder can produce.
Result<std::string> decode_base64_strict(std::string_view text) {
  static constexpr std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return fail("invalid Base64 length " + std::to_string(text.size()));
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad_here = last ? padding : 0;
    uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int v;
      if (j >= 4 - pad_here) {
        v = 0;  // a padding position, already known to hold '='
      } else {
        v = table[static_cast<unsigned char>(c)];
        if (v < 0) {
          return fail(c == '=' ? "invalid Base64 padding at offset " + std::to_string(i + j)
                               : "invalid Base64 character at offset " + std::to_string(i + j));
        }
      }
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    if (pad_here == 2 && (group & 0xFFFF) != 0) return fail("invalid Base64 trailing bits");
    if (pad_here == 1 && (group & 0xFF) != 0) return fail("invalid Base64 trailing bits");
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (pad_here < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad_here < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

// After links and ".." are resolved, `rel` still names something below `folder`.
bool resolves_inside(const fs::path& folder, std::string_view rel) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(folder / fs::path(rel), ec);
  if (ec) return false;
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  return b == base.end() && t != target.end();
}

bool decodes_as_json(std::string_view text) { return json::json_from_text(text).has_value(); }

}  // namespace

std::optional<std::string> normalize_asset_rel(std::string_view text) {
  std::string s = unicode::trim_white_space(text);
  std::string_view rest = s;
  if (rest.starts_with("/imported/")) {
    rest.remove_prefix(10);
  } else if (rest.starts_with("imported/")) {
    rest.remove_prefix(9);
  }
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty() || rest.size() < 6 || rest.find("..") != std::string_view::npos ||
      rest.find('\\') != std::string_view::npos || has_control_character(rest)) {
    return std::nullopt;
  }
  // No folder or file below may be a dot name (hidden, or a link's way out).
  for (std::size_t at = rest.find('/'); at != std::string_view::npos; at = rest.find('/', at + 1)) {
    if (at + 1 < rest.size() && rest[at + 1] == '.') return std::nullopt;
  }
  if (rest.starts_with("media/") || (rest.size() >= 15 && rest.starts_with("overlay-assets/"))) {
    return std::string(rest);
  }
  return std::nullopt;
}

bool is_plain_overlay_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find(':') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && !has_control_character(name);
}

Result<PackImportSummary> apply_pack(const fs::path& data_root, const Pack& pack, const Clock& clock) {
  if (pack.format != "gcpack") return fail("not a glowcast pack (.gcpack)");
  if (pack.pack_version > kPackVersion) {
    return fail("this pack needs a newer glowcast (pack v" + std::to_string(pack.pack_version) + " > v" +
                std::to_string(kPackVersion) + ")");
  }

  // Every asset path is checked before the first write, so a crafted pack writes nothing at all.
  std::vector<std::string> targets;
  targets.reserve(pack.assets.size());
  for (const Asset& asset : pack.assets) {
    auto rel = normalize_asset_rel(asset.rel);
    if (!rel) return fail("bad asset path: " + asset.rel);
    targets.push_back(std::move(*rel));
  }

  const fs::path imported = imported_dir(data_root);
  if (auto made = create_folders(imported); !made) return fail("create imported: " + made.error().message);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!resolves_inside(imported, targets[i])) return fail("bad asset path: " + pack.assets[i].rel);
  }

  PackImportSummary summary;
  summary.name = pack.name;

  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Asset& asset = pack.assets[i];
    const fs::path target = imported / fs::path(targets[i]);
    (void)create_folders(target.parent_path());  // a failure shows up as the write's error
    auto bytes = decode_base64_strict(asset.b64);
    if (!bytes) return fail("decode " + asset.rel + ": " + bytes.error().message);
    if (auto written = write_file_atomic(target, *bytes); !written) {
      return fail("write " + asset.rel + ": " + written.error().message);
    }
    ++summary.assets;
  }

  if (pack.alerts) {
    auto saved = save_settings_file(imported / "alerts.json", json::write_json_pretty(*pack.alerts), decodes_as_json,
                                    clock);
    if (!saved) return fail("write alerts.json: " + saved.error().message);
    if (pack.alerts->is_object()) {
      if (auto it = pack.alerts->find("alerts"); it != pack.alerts->end() && it->is_array()) {
        summary.alerts = it->size();
      }
    }
  }

  if (pack.commands) {
    auto saved = save_settings_file(
        imported / "commands.json", json::write_json_pretty(*pack.commands),
        [](std::string_view text) { return command_set_from_text(text).has_value(); }, clock);
    if (!saved) return fail("write commands.json: " + saved.error().message);
    summary.commands = true;
  }

  if (pack.overlays.is_object() && !pack.overlays.empty()) {
    const fs::path folder = imported / "overlays";
    if (auto made = create_folders(folder); !made) return fail("create overlays dir: " + made.error().message);
    // Object members come in ascending name order.
    for (const auto& [name, config] : pack.overlays.items()) {
      if (!is_plain_overlay_name(name)) continue;
      auto saved = save_settings_file(folder / (name + ".json"), json::write_json_pretty(config), decodes_as_json,
                                      clock);
      if (!saved) return fail("write " + name + ".json: " + saved.error().message);
      ++summary.overlays;
    }
  }
  return summary;
}

}  // namespace gc::model
