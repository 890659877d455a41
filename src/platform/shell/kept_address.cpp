#include "platform/shell/kept_address.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/json.hpp"

namespace gc::platform::shell {

namespace {

bool is_token(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<KeptAddress> read_kept_address(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  auto doc = json::json_from_text(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto port = doc->find("port");
  const auto token = doc->find("token");
  if (port == doc->end() || !port->is_number_unsigned() || token == doc->end() || !token->is_string())
    return std::nullopt;
  const auto number = port->get<std::uint64_t>();
  KeptAddress kept{static_cast<std::uint16_t>(number), token->get<std::string>()};
  if (number == 0 || number > 65535 || !is_token(kept.token)) return std::nullopt;
  return kept;
}

Result<void> keep_address(const std::filesystem::path& file, const KeptAddress& address) {
  json::Value doc = json::Value::object();
  doc["port"] = address.port;
  doc["token"] = address.token;
  return write_file_atomic(file, json::write_json_pretty(doc) + "\n", private_file());
}

}  // namespace gc::platform::shell
