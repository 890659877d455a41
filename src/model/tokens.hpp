#pragma once
// Token records of the two sign-ins that keep OAuth tokens on disk (Spotify, YouTube), the YouTube link status
// reply, and the protected YouTube token file imported/youtube-oauth.bin.
//
// Tokens are secrets: their fields are SecretText, so reader errors of these records never quote a text value;
// the token file is 0600.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

struct SpotifyTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  bool operator==(const SpotifyTokens&) const = default;
};
// Every key is required; the record name in errors is "Tokens" for both token records.
GC_RECORD(SpotifyTokens, "Tokens",
          GC_FIELD_CODEC(access_token, "access_token", record::SecretText),
          GC_FIELD_CODEC(refresh_token, "refresh_token", record::SecretText), GC_FIELD(expires_at))
GC_RECORD_OPERATIONS(SpotifyTokens, spotify_tokens)

struct YoutubeTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  std::string channel_id;
  std::string channel_title;
  bool operator==(const YoutubeTokens&) const = default;
};
GC_RECORD(YoutubeTokens, "Tokens",
          GC_FIELD_CODEC(access_token, "access_token", record::SecretText),
          GC_FIELD_CODEC(refresh_token, "refresh_token", record::SecretText), GC_FIELD(expires_at),
          GC_FIELD(channel_id), GC_FIELD(channel_title))
GC_RECORD_OPERATIONS(YoutubeTokens, youtube_tokens)
// The form of youtube-oauth.bin before protection: compact, declared order.
[[nodiscard]] inline std::string youtube_tokens_to_text(const YoutubeTokens& t) { return record::write_compact(t); }

struct YoutubeLinkStatus {
  bool configured = false;
  bool linked = false;
  std::string channel_id;
  std::string channel_title;
  bool operator==(const YoutubeLinkStatus&) const = default;
};
GC_RECORD(YoutubeLinkStatus, "YoutubeLinkStatus",
          GC_FIELD(configured), GC_FIELD(linked), GC_FIELD(channel_id), GC_FIELD(channel_title))
// The reply of `youtube_oauth_status`: compact, declared order.
[[nodiscard]] inline std::string youtube_link_status_to_text(const YoutubeLinkStatus& s) {
  return record::write_compact(s);
}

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
