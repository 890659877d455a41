/*
 * Stores a port and a token as a JSON object and reads them back. parse_kept_address decides what
 * counts as an address in both directions: reading returns its result, and saving passes it on as
 * the test of what the file held before.
 */
#include "platform/shell/kept_address.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/json.hpp"

namespace gc::platform::shell {

namespace {

bool is_token(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<KeptAddress> parse_kept_address(std::string_view text) {
  auto doc = json::json_from_text(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto port = doc->find("port");
  const auto token = doc->find("token");
  // Negative and fractional ports are turned away here, before get converts the number.
  if (port == doc->end() || !port->is_number_unsigned() || token == doc->end() || !token->is_string())
    return std::nullopt;
  const auto number = port->get<std::uint64_t>();
  KeptAddress kept{static_cast<std::uint16_t>(number), token->get<std::string>()};
  // The range is tested on the 64-bit number, because the narrowed port would hide an overflow:
  // 65537 becomes 1.
  if (number == 0 || number > 65535 || !is_token(kept.token)) return std::nullopt;
  return kept;
}

}  // namespace

std::optional<KeptAddress> read_kept_address(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  return parse_kept_address(*text);
}

Result<void> keep_address(const std::filesystem::path& file, const KeptAddress& address) {
  json::Value doc = json::Value::object();
  doc["port"] = address.port;
  doc["token"] = address.token;
  // A file that no longer reads as an address is kept aside (and named in the crash log) before it is replaced.
  return save_settings_file(file, json::write_json_pretty(doc) + "\n",
                            [](std::string_view text) { return parse_kept_address(text).has_value(); },
                            system_clock(), private_file());
}

}  // namespace gc::platform::shell
