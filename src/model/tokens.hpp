#pragma once
// Token records of the two sign-ins that keep OAuth tokens on disk (Spotify, YouTube), the YouTube link status
// reply, and the protected YouTube token file imported/youtube-oauth.bin.
//
// Tokens are secrets: reader errors of these records never quote a text value, and the token file is 0600.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

struct SpotifyTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  bool operator==(const SpotifyTokens&) const = default;
};

struct YoutubeTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  std::string channel_id;
  std::string channel_title;
  bool operator==(const YoutubeTokens&) const = default;
};

struct YoutubeLinkStatus {
  bool configured = false;
  bool linked = false;
  std::string channel_id;
  std::string channel_title;
  bool operator==(const YoutubeLinkStatus&) const = default;
};

// Every key is required; the record name in errors is "Tokens" for both.
[[nodiscard]] json::Value spotify_tokens_to_json(const SpotifyTokens& tokens);
[[nodiscard]] Result<SpotifyTokens> spotify_tokens_from_json(const json::Value& value);
[[nodiscard]] std::string youtube_tokens_to_text(const YoutubeTokens& tokens);  // compact, declared order
[[nodiscard]] Result<YoutubeTokens> youtube_tokens_from_text(std::string_view text);
[[nodiscard]] std::string youtube_link_status_to_text(const YoutubeLinkStatus& status);  // compact

// imported/youtube-oauth.bin under the data root.
[[nodiscard]] std::filesystem::path youtube_token_path(const std::filesystem::path& data_root);

// Reads the token file (its ".bak" companion when the file cannot be read), unprotects and decodes it. Errors:
// "read YouTube link: {os}", "The saved YouTube connection could not be unlocked on this Windows account",
// "read YouTube link data: {reader}". Changes nothing on disk.
[[nodiscard]] Result<YoutubeTokens> load_youtube_tokens(const std::filesystem::path& path,
                                                        platform::DataProtection& protection);

// Protects the compact record and stores it through "<file>.tmp" (0600), keeping the previous file as "<file>.bak"
// until the new one is in place. The record is never written unprotected. Errors: "create YouTube link folder:
// {os}", "Windows could not secure the YouTube token ({reason})", "write YouTube link: {os}",
// "back up YouTube link: {os}", "finish YouTube link: {os}".
[[nodiscard]] Result<void> save_youtube_tokens(const std::filesystem::path& path, const YoutubeTokens& tokens,
                                               platform::DataProtection& protection);

// `linked` and the channel fields from the token file; never fails.
[[nodiscard]] YoutubeLinkStatus youtube_link_status(const std::filesystem::path& data_root, bool configured,
                                                    platform::DataProtection& protection);

}  // namespace gc::model
