/*
 * Loads and saves the Spotify client id together with its token record, which is written in sealed
 * form. Saving hands the text checker to the file writer, so the checker and the loader must agree
 * on which texts count as a record. Neither loading nor saving takes the lock defined here; the
 * caller has to hold it around a write.
 */
#include "media/spotify_settings.hpp"

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/settings_shape.hpp"
#include "model/settings_file.hpp"

namespace gc::media {

std::filesystem::path spotify_settings_path(const std::filesystem::path& data_root) {
  return model::imported_dir(data_root) / "spotify.json";
}

bool decodes_as_spotify_settings(std::string_view text) {
  auto doc = json::json_from_text(text);
  if (!doc || !matches_shape(*doc, {{"client_id", JsonKind::text, true},
                                    {"tokens", JsonKind::object_or_text_or_null, true}}))
    return false;
  const json::Value& tokens = (*doc)["tokens"];
  return !tokens.is_object() || model::spotify_tokens_from_json(tokens).has_value();
}

std::optional<SpotifySettings> load_spotify_settings(const std::filesystem::path& path,
                                                     platform::DataProtection& protection) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto doc = json::json_from_text(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto id = doc->find("client_id");
  if (id == doc->end() || !id->is_string()) return std::nullopt;
  auto tokens = doc->find("tokens");
  if (tokens == doc->end()) return std::nullopt;
  // From here on the client id survives: token text that is null, not Base64, or cannot be
  // unsealed gives settings without tokens.
  SpotifySettings settings{id->get<std::string>(), std::nullopt};
  if (tokens->is_null()) return settings;
  if (tokens->is_string()) {
    auto sealed = base64_decode(tokens->get<std::string>());
    if (!sealed) return settings;
    auto plain = protection.unprotect(*sealed);
    if (!plain) return settings;
    auto record = model::spotify_tokens_from_text(*plain);
    if (record) settings.tokens = std::move(*record);
    return settings;
  }
  auto record = model::spotify_tokens_from_json(*tokens);
  // A plain object that is no token record rejects the whole file, matching
  // decodes_as_spotify_settings.
  if (!record) return std::nullopt;
  settings.tokens = std::move(*record);
  return settings;
}

void save_spotify_settings(const std::filesystem::path& path, const std::string& client_id,
                           const std::optional<model::SpotifyTokens>& tokens, platform::DataProtection& protection) {
  json::Value doc = json::Value::object();
  doc["client_id"] = client_id;
  doc["tokens"] = nullptr;
  if (tokens) {
    auto sealed = protection.protect(model::write_spotify_tokens_compact(*tokens));
    // Leaves before anything is written, so the file keeps its earlier content.
    if (!sealed) return;
    doc["tokens"] = base64_encode(*sealed);
  }
  (void)create_folders(path.parent_path());
  (void)save_settings_file(path, json::write_json_pretty(doc), decodes_as_spotify_settings, system_clock(),
                           private_file());
}

// Not recursive: the poller already holds it when it calls save_spotify_settings, so locking
// inside that function would deadlock.
std::mutex& spotify_settings_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace gc::media
