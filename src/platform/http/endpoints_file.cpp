/*
 * Turns the JSON file and CA path named by two environment variables into process-wide settings. A
 * table ties each JSON key to a member of Endpoints and to a family, and the family picks the
 * check its value must pass. Reading and checking finish before anything is installed, so an error
 * leaves the current settings as they were.
 */
#include "platform/http/endpoints_file.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/files.hpp"
#include "base/json.hpp"
#include "platform/http/peer_address.hpp"

namespace gc::http {
namespace {

// Selects the check for a value: web and socket go to is_origin, key to is_key, stand_in to
// loopback_origin_address.
enum class Family { web, socket, key, stand_in };

struct Field {
  std::string_view key;
  std::string Endpoints::*member;
  Family family;
};

// A member of Endpoints without a row here cannot be overridden: its name is reported as an
// unknown key.
constexpr std::array kFields{
    Field{"twitch_oauth", &Endpoints::twitch_oauth, Family::web},
    Field{"twitch_helix", &Endpoints::twitch_helix, Family::web},
    Field{"twitch_eventsub", &Endpoints::twitch_eventsub, Family::socket},
    Field{"twitch_chat", &Endpoints::twitch_chat, Family::socket},
    Field{"twitch_web", &Endpoints::twitch_web, Family::web},
    Field{"twitch_clips", &Endpoints::twitch_clips, Family::web},
    Field{"kick_web", &Endpoints::kick_web, Family::web},
    Field{"kick_pusher", &Endpoints::kick_pusher, Family::socket},
    Field{"kick_pusher_key", &Endpoints::kick_pusher_key, Family::key},
    Field{"google_accounts", &Endpoints::google_accounts, Family::web},
    Field{"google_oauth", &Endpoints::google_oauth, Family::web},
    Field{"google_apis", &Endpoints::google_apis, Family::web},
    Field{"streamlabs_socket", &Endpoints::streamlabs_socket, Family::socket},
    Field{"streamelements_socket", &Endpoints::streamelements_socket, Family::socket},
    Field{"streamelements_api", &Endpoints::streamelements_api, Family::web},
    Field{"botrix_api", &Endpoints::botrix_api, Family::web},
    Field{"spotify_accounts", &Endpoints::spotify_accounts, Family::web},
    Field{"spotify_api", &Endpoints::spotify_api, Family::web},
    Field{"riot_player_data", &Endpoints::riot_player_data, Family::web},
    Field{"minigame_leaderboard", &Endpoints::minigame_leaderboard, Family::web},
    Field{"tournament_service", &Endpoints::tournament_service, Family::web},
    Field{"update_feed", &Endpoints::update_feed, Family::web},
    Field{"media_stand_in", &Endpoints::media_stand_in, Family::stand_in},
};

// Built at compile time with static storage, so the span from endpoint_keys() stays valid for the
// whole run.
constexpr auto kKeys = [] {
  std::array<std::string_view, kFields.size()> keys{};
  for (std::size_t i = 0; i < kFields.size(); ++i) keys[i] = kFields[i].key;
  return keys;
}();

// The result points into the static table and needs no release; null means the key is unknown.
const Field* find_field(std::string_view key) {
  for (const auto& f : kFields)
    if (f.key == key) return &f;
  return nullptr;
}

// An application key goes into a path as it is: letters and digits only.
bool is_key(std::string_view value) {
  // Plain byte ranges keep the answer independent of the locale. An empty value and one of 65
  // characters both fail.
  return !value.empty() && value.size() <= 64 && std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// scheme "://" authority, nothing after it: callers append their own fixed paths.
bool is_origin(std::string_view value, Family family) {
  auto sep = value.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = value.substr(0, sep);
  // Any family but web is held to ws or wss here, so key and stand_in values must be sent to their
  // own checks first.
  bool scheme_ok = family == Family::web ? (scheme == "http" || scheme == "https") : (scheme == "ws" || scheme == "wss");
  std::string_view authority = value.substr(sep + 3);
  if (!scheme_ok || authority.empty()) return false;
  for (unsigned char c : authority)
    if (c == '/' || c == '?' || c == '#' || c == '@' || c <= 0x20 || c >= 0x7f) return false;
  return true;
}

std::string known_keys_text() {
  std::string out;
  for (auto key : kKeys) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

}  // namespace

std::span<const std::string_view> endpoint_keys() { return kKeys; }

// `base` is a private copy that is changed entry by entry. A bad third entry discards the copy
// together with the two changes already made, so the caller never sees half an override.
Result<Endpoints> apply_endpoint_overrides(Endpoints base, std::string_view text) {
  auto value = json::json_from_text(text);
  if (!value) return fail(value.error().message);
  if (!value->is_object()) return fail("the file must hold one JSON object");
  for (const auto& [key, item] : value->items()) {
    const Field* field = find_field(key);
    if (!field) return fail("unknown key \"" + key + "\" (known keys: " + known_keys_text() + ")");
    if (!item.is_string()) return fail("the value of \"" + key + "\" must be a text");
    const auto& address = item.get_ref<const std::string&>();
    if (field->family == Family::key) {
      if (!is_key(address)) return fail("the value of \"" + key + "\" must be letters and digits only");
    } else if (field->family == Family::stand_in) {
      // Only the truth of the result is used; the address is stored below as the text the file
      // gave.
      if (!loopback_origin_address(address))
        return fail("the value of \"" + key + "\" must be an http:// or https:// address of a loopback IP without a "
                    "path, like \"http://127.0.0.1:8080\"");
    } else if (!is_origin(address, field->family))
      return fail("the value of \"" + key + "\" must be " +
                  (field->family == Family::web ? "an http:// or https://" : "a ws:// or wss://") +
                  " address without a path, like \"" +
                  (field->family == Family::web ? "http://127.0.0.1:8080" : "ws://127.0.0.1:8080") + "\"");
    base.*(field->member) = address;
  }
  return base;
}

// Both arguments may be null, as std::getenv returns for an unset variable. Errors start with the
// variable and its file, so a failed start shows which setting to correct.
Result<EndpointOverrides> read_endpoint_overrides(const char* endpoints_file, const char* ca_file) {
  EndpointOverrides out;
  if (endpoints_file && *endpoints_file) {
    const std::string where = std::string(kEndpointsVariable) + " " + endpoints_file + ": ";
    auto text = read_file(endpoints_file);
    if (!text) return fail(where + text.error().message);
    auto applied = apply_endpoint_overrides(out.endpoints, *text);
    if (!applied) return fail(where + applied.error().message);
    out.endpoints = std::move(*applied);
  }
  if (ca_file && *ca_file) {
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing. The file is
    // read once to prove that it can be; its content is dropped, not parsed, and only the path is
    // kept.
    if (!std::filesystem::is_regular_file(ca_file, ec) || !read_file(ca_file))
      return fail(std::string(kCaFileVariable) + " " + ca_file + ": not a readable file");
    out.ca_file = ca_file;
  }
  return out;
}

// Either both settings are installed or neither, since a failed read returns before the first
// setter runs. With no variable set, this installs the built-in addresses and an empty CA path.
Result<void> install_endpoint_overrides_from_environment() {
  auto overrides = GC_TRY(read_endpoint_overrides(std::getenv(kEndpointsVariable), std::getenv(kCaFileVariable)));
  set_endpoints(std::move(overrides.endpoints));
  set_trusted_ca_file(std::move(overrides.ca_file));
  return {};
}

}  // namespace gc::http
