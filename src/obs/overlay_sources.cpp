/*
 * Creates, updates, moves and inspects OBS browser sources through obs-websocket requests, and
 * computes the host name each source gets for hub pages. The rewrite hashes the source name into
 * the host label, so the same name leads to the same host every time. Refreshing applies it to
 * existing inputs, whereas adding a source uses the address exactly as passed in. The requests run
 * one after another on the caller's client, and nothing is rolled back when a later one fails.
 */
#include "obs/overlay_sources.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "obs/obs_requests.hpp"
#include "server/hub_port.hpp"

namespace gc::obs {

namespace {

// The hub's two plain addresses, without a trailing "/".
const std::string& numeric_hub() {
  // Built on first use and kept until the program ends, so the returned reference stays valid; C++
  // makes this initialization thread-safe.
  static const std::string address = server::hub_origin();
  return address;
}
const std::string& named_hub() {
  static const std::string address = "http://localhost:" + std::to_string(server::kHubPort);
  return address;
}

json::Value source_settings(std::string_view address, std::uint32_t width, std::uint32_t height) {
  return {{"url", address}, {"width", width}, {"height", height}};
}

// obs-websocket's RequestStatus::ResourceAlreadyExists: CreateInput met an input of that name.
constexpr int kResourceAlreadyExists = 601;

// An answer of an unexpected shape gives an empty string, which refresh_overlay_sources skips and
// inspect_browser_sources reports as it is.
std::string url_of_settings(const json::Value& data) {
  auto settings = data.find("inputSettings");
  if (settings == data.end() || !settings->is_object()) return {};
  auto url = settings->find("url");
  return url != settings->end() && url->is_string() ? url->get<std::string>() : std::string();
}

}  // namespace

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The bytes must be unsigned: where plain char is signed, a byte above 127 from a UTF-8 name
  // would be sign-extended and change the hash, and with it the source's host and browser storage.
  for (unsigned char byte : text) {
    // XOR before multiplying is what makes this FNV-1a and not FNV-1. The product wraps modulo
    // 2^64, as the algorithm expects.
    h ^= byte;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string rewrite_overlay_url(std::string_view source_name, std::string_view address) {
  if (address.empty()) return {};
  for (const std::string& plain : {numeric_hub(), named_hub()}) {
    if (!address.starts_with(plain)) continue;
    // Sixteen hex digits for 64 bits, plus the terminating zero.
    char label[17];
    std::snprintf(label, sizeof label, "%016llx", static_cast<unsigned long long>(fnv1a64(source_name)));
    return "http://gc-" + std::string(label) + ".localhost:" + std::to_string(server::kHubPort) +
           std::string(address.substr(plain.size()));
  }
  return std::string(address);
}

Result<void> require_browser_source(ObsClient& client) {
  auto data = GC_TRY(obs_request(client, "GetInputKindList", {{"unversioned", false}}));
  // An answer without an array of kinds is treated like one that does not list "browser_source".
  if (auto kinds = data.find("inputKinds"); kinds != data.end() && kinds->is_array())
    for (const auto& kind : *kinds)
      if (kind.is_string() && kind.get_ref<const std::string&>() == "browser_source") return {};
  return fail(ErrorKind::unsupported, std::string(kNoBrowserSourceText));
}

Result<bool> ensure_overlay_source(ObsClient& client, std::string_view scene, std::string_view name,
                                   std::string_view address, std::uint32_t width, std::uint32_t height) {
  // Creating first and reading the refusal saves a separate check for the name, and leaves no gap
  // in which another OBS client could add it.
  auto created = obs_request(client, "CreateInput",
                             {{"sceneName", scene},
                              {"inputName", name},
                              {"inputKind", "browser_source"},
                              {"inputSettings", source_settings(address, width, height)},
                              {"sceneItemEnabled", true}});
  if (created) {
    GC_TRY_VOID(raise_scene_item(client, scene, name));
    return true;
  }
  if (created.error().status != kResourceAlreadyExists) return std::unexpected(created.error());

  // With `overlay` true these keys are merged into the input's settings; false would reset the
  // others to their defaults.
  GC_TRY(obs_request(client, "SetInputSettings",
                     {{"inputName", name}, {"inputSettings", source_settings(address, width, height)}, {"overlay", true}}));
  // The input exists, but perhaps only in other scenes. Any error here is read as "not in this
  // scene" and leads to CreateSceneItem, whose own failure ends the call.
  auto item = obs_request(client, "GetSceneItemId", {{"sceneName", scene}, {"sourceName", name}});
  if (!item) {
    GC_TRY(obs_request(client, "CreateSceneItem",
                       {{"sceneName", scene}, {"sourceName", name}, {"sceneItemEnabled", true}}));
    GC_TRY_VOID(raise_scene_item(client, scene, name));
    return true;
  }
  // Without an integer id in the answer the item is not switched on, but it is still raised below.
  if (auto id = item->find("sceneItemId"); id != item->end() && id->is_number_integer()) {
    GC_TRY(obs_request(client, "SetSceneItemEnabled",
                       {{"sceneName", scene}, {"sceneItemId", *id}, {"sceneItemEnabled", true}}));
  }
  GC_TRY_VOID(raise_scene_item(client, scene, name));
  return false;
}

Result<std::uint64_t> refresh_overlay_sources(ObsClient& client) {
  auto list = GC_TRY(obs_request(client, "GetInputList", {{"inputKind", "browser_source"}}));
  std::uint64_t moved = 0;
  for (const auto& name : string_members(list, "inputs", "inputName")) {
    // A failure here or in the update ends the run and loses the count, yet sources already moved
    // stay moved. Running again picks up the rest, because the test below skips the moved ones.
    auto settings = GC_TRY(obs_request(client, "GetInputSettings", {{"inputName", name}}));
    std::string url = url_of_settings(settings);
    // The added "/" makes the match end right after the port, so a hub on port 1234 does not claim
    // an address on port 12345.
    if (!url.starts_with(numeric_hub() + "/") && !url.starts_with(named_hub() + "/")) continue;
    // Only the URL is sent, so the merge leaves the source's width and height alone.
    GC_TRY(obs_request(client, "SetInputSettings",
                       {{"inputName", name},
                        {"inputSettings", {{"url", rewrite_overlay_url(name, url)}}},
                        {"overlay", true}}));
    // The reload is a courtesy: the new address takes effect at the next load anyway.
    (void)obs_request(client, "PressInputPropertiesButton", {{"inputName", name}, {"propertyName", "refreshnocache"}});
    ++moved;
  }
  return moved;
}

Result<json::Value> inspect_browser_sources(ObsClient& client, std::string_view scene) {
  auto list = GC_TRY(obs_request(client, "GetInputList", {{"inputKind", "browser_source"}}));
  // Maps each browser input of OBS, whatever scene it is in, to its kind. The scene's items are
  // matched against it by name below.
  std::map<std::string, std::string, std::less<>> kinds;
  if (auto inputs = list.find("inputs"); inputs != list.end() && inputs->is_array()) {
    for (const auto& input : *inputs) {
      if (!input.is_object()) continue;
      auto name = input.find("inputName");
      if (name == input.end() || !name->is_string()) continue;
      auto kind = input.find("inputKind");
      kinds.emplace(name->get<std::string>(),
                    kind != input.end() && kind->is_string() ? kind->get<std::string>() : "browser_source");
    }
  }
  auto items = GC_TRY(obs_request(client, "GetSceneItemList", {{"sceneName", scene}}));
  json::Value sources = json::Value::array();
  if (auto array = items.find("sceneItems"); array != items.end() && array->is_array()) {
    for (const auto& item : *array) {
      if (!item.is_object()) continue;
      auto source = item.find("sourceName");
      if (source == item.end() || !source->is_string()) continue;
      auto kind = kinds.find(source->get_ref<const std::string&>());
      // Items that are not browser sources drop out here. A source placed twice in the scene gives
      // two entries.
      if (kind == kinds.end()) continue;
      auto enabled_it = item.find("sceneItemEnabled");
      // A missing or non-boolean flag counts as enabled.
      bool enabled = enabled_it == item.end() || !enabled_it->is_boolean() || enabled_it->get<bool>();
      json::Value entry = {{"name", kind->first}, {"enabled", enabled}, {"inputKind", kind->second}};
      // One source whose settings cannot be read gets an `error` in its entry instead of failing
      // the whole report.
      auto settings = obs_request(client, "GetInputSettings", {{"inputName", kind->first}});
      if (settings) {
        entry["url"] = url_of_settings(*settings);
      } else {
        entry["url"] = "";
        entry["error"] = settings.error().message;
      }
      sources.push_back(std::move(entry));
    }
  }
  return json::Value{{"scene", scene}, {"sources", std::move(sources)}};
}

}  // namespace gc::obs
