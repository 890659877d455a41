#pragma once
// Shallow readers of fields straight out of JSON text, JSON quoting, and the two normalizers that turn bodies from
// outside programs (the music player, the Valorant companion) into hub frames. No document model is built: a reader
// looks for the first occurrence of the quoted key anywhere in the text and never fails on malformed JSON elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gc::server {

// The music player's source word.
inline constexpr std::string_view kTrackglowSource = "trackglow";
// The frame GET /nowplaying answers before the music player has reported anything.
inline constexpr std::string_view kIdleNowplayingFrame = R"({"t":"nowplaying","kind":"idle","source":"trackglow"})";

// The raw text where the key's value begins (value and everything after it); empty when the first occurrence of the
// quoted key is not followed by a colon; none when the quoted key does not occur.
[[nodiscard]] std::optional<std::string_view> json_field_text(std::string_view text, std::string_view key);

// The kind of a hub frame: the value of its top-level "t" when that is a string without escapes, wherever the key
// stands among the others (frames written with sorted keys have it late); empty for any other text. One linear pass,
// nested values skipped without recursion.
[[nodiscard]] std::string_view frame_kind(std::string_view frame);

// The key's value when it is a JSON string, escapes decoded.
[[nodiscard]] std::optional<std::string> json_text_string(std::string_view text, std::string_view key);

// The leading decimal digits of the key's raw value.
[[nodiscard]] std::optional<std::uint64_t> json_text_u64(std::string_view text, std::string_view key);

// The raw value of "is_playing" read as a boolean.
[[nodiscard]] std::optional<bool> json_text_bool(std::string_view text);

// json_text_string, empty when none, cut to its first n scalar values.
[[nodiscard]] std::string json_text_clipped(std::string_view text, std::string_view key, std::size_t n);

// A JSON string literal for the text.
[[nodiscard]] std::string json_quote(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);

// A now-playing report of the music player -> a clean nowplaying frame, or none.
[[nodiscard]] std::optional<std::string> parse_trackglow_post(std::string_view body);

// A Valorant rank report -> a valorant_rr frame, or none. now_ms fills updatedAt when the body has none.
[[nodiscard]] std::optional<std::string> parse_valorant_rr(std::string_view body, std::uint64_t now_ms);

}  // namespace gc::server
