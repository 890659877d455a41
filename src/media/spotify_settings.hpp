#pragma once
// imported/spotify.json: the client id and the token record, the tokens sealed with the user's data protection
// (Base64 of the sealed bytes), never in the clear. Written whole (temporary and rename), mode 0600.
//
//   {
//     "client_id": "...",
//     "tokens": null | "<Base64 of the sealed compact token record>"
//   }
// A `tokens` object holding the record itself is read as it stands; the next save seals it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "model/tokens.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::media {

struct SpotifySettings {
  std::string client_id;
  std::optional<model::SpotifyTokens> tokens;
};

[[nodiscard]] std::filesystem::path spotify_settings_path(const std::filesystem::path& data_root);
// What load_spotify_settings takes for a record (tokens sealed in a text, or an older plain record, or none): the
// JSON's shape only, so nothing is unsealed to check it.
[[nodiscard]] bool decodes_as_spotify_settings(std::string_view text);

// Nothing when the file is missing or unreadable, `client_id` is not a string, `tokens` is missing, or a `tokens`
// object is not a token record. Sealed tokens that do not open give settings without tokens.
[[nodiscard]] std::optional<SpotifySettings> load_spotify_settings(const std::filesystem::path& path,
                                                                   platform::DataProtection& protection);
// Failures are ignored (the next Connect signs in again); tokens that cannot be sealed are not written.
void save_spotify_settings(const std::filesystem::path& path, const std::string& client_id,
                           const std::optional<model::SpotifyTokens>& tokens, platform::DataProtection& protection);

// Held around every write and the removal of spotify.json, so a worker told to stop cannot write after a Forget.
[[nodiscard]] std::mutex& spotify_settings_lock();

}  // namespace gc::media
