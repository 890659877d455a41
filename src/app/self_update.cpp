#include "app/self_update.hpp"

#include <atomic>
#include <chrono>

#include "app/minisign.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/shell/app_context.hpp"

namespace gc::app {
namespace {

constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;

// Connect and idle limits, so a hung feed or download ends in an error instead of a spinner forever.
http::Client update_client() {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.idle_timeout = std::chrono::seconds(60);
  return http::Client(options);
}

std::string replace_origin(const std::string& url, const std::string& origin) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return url;
  auto path = url.find('/', sep + 3);
  return origin + (path == std::string::npos ? std::string() : url.substr(path));
}

std::optional<std::string> text_member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A file of the update, whole and with its signature checked; nothing is written here.
Result<std::string> download_signed(const MinisignPublicKey& key, const std::string& url, const std::string& signature) {
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return fail("the update feed's package address is not a web address");
  auto download = update_client().get(url);
  if (!download) return fail("could not download the update: " + download.error().message);
  std::string& body = download->body;
  if (body.empty()) return fail("could not download the update: the package is empty");
  if (body.size() > kMaxPackageBytes) return fail("could not download the update: the package is too large");
  GC_TRY_VOID(verify_minisign(key, signature, body));
  return std::move(body);
}

}  // namespace

Result<UpdaterConfig> updater_config(const platform::shell::AppContext& context) {
  const auto& plugins = context.config.plugins;
  auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return fail("the updater is not configured");
  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string())
    return fail("the updater has no update feed address");
  auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return fail("the updater has no public key");
  UpdaterConfig config;
  config.feed_url = endpoints->front().get<std::string>();
  if (auto origin = http::endpoints().update_feed; !origin.empty()) config.feed_url = replace_origin(config.feed_url, origin);
  if (!config.feed_url.starts_with("https://") && !config.feed_url.starts_with("http://"))
    return fail("the updater's feed address is not a web address");
  config.pubkey_base64 = pubkey->get<std::string>();
  config.current = context.package_info.version;
  return config;
}

Result<std::optional<OfferedUpdate>> fetch_update(const UpdaterConfig& config) {
  auto answer = update_client().get(config.feed_url, {{"Accept", "application/json"}});
  if (!answer) return fail("could not read the update feed: " + answer.error().message);
  auto manifest = json::json_from_text(answer->body);
  if (!manifest || !manifest->is_object()) return fail("the update feed did not answer a release manifest");
  auto version_text = text_member(*manifest, "version");
  if (!version_text) return fail("the update feed's manifest has no version");
  // "v1.2.3" is how some feeds write a version.
  std::string_view bare = *version_text;
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto version = platform::shell::SemVer::parse(bare);
  if (!version) return fail("the update feed's version \"" + *version_text + "\" is not a version");
  if (!(*version > config.current)) return std::optional<OfferedUpdate>{};

  const json::Value* entry = &*manifest;
  if (auto platforms = manifest->find("platforms"); platforms != manifest->end() && platforms->is_object()) {
    auto mine = platforms->find(config.platform);
    if (mine == platforms->end() || !mine->is_object())
      return fail("the update feed has no package for " + config.platform);
    entry = &*mine;
  }
  auto url = text_member(*entry, "url");
  auto signature = text_member(*entry, "signature");
  if (!url || !signature) return fail("the update feed has no package for " + config.platform);
  OfferedUpdate offered;
  offered.version = version->to_string();
  offered.notes = text_member(*manifest, "notes");
  offered.url = *url;
  offered.signature = *signature;
  if (auto module = entry->find("module"); module != entry->end() && module->is_object()) {
    offered.module_url = text_member(*module, "url").value_or("");
    offered.module_signature = text_member(*module, "signature").value_or("");
  }
  return std::optional<OfferedUpdate>(std::move(offered));
}

Result<UpdateInfo> check_update(const UpdaterConfig& config) {
  UpdateInfo info;
  info.current = config.current.to_string();
  auto offered = GC_TRY(fetch_update(config));
  if (!offered) return info;
  info.available = true;
  info.version = offered->version;
  info.notes = offered->notes;
  return info;
}

Result<void> install_update(const UpdaterConfig& config, const InstallSteps& steps) {
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return fail(std::string(kUpdateRunningText));
  struct Clear {
    ~Clear() { running.store(false); }
  } clear;

  auto key = GC_TRY(parse_minisign_public_key_base64(config.pubkey_base64));
  auto offered = GC_TRY(fetch_update(config));
  if (!offered) return fail(std::string(kNoUpdateText));
  auto package = GC_TRY(download_signed(key, offered->url, offered->signature));
  // The old module would not fit the new program (it binds to the program's own functions).
  std::error_code ec;
  const bool has_module = !steps.module_file.empty() && std::filesystem::exists(steps.module_file, ec);
  std::string module;
  if (has_module) {
    if (offered->module_url.empty()) return fail("the update feed has no desktop window module for " + config.platform);
    module = GC_TRY(download_signed(key, offered->module_url, offered->module_signature));
  }

  if (steps.before_install) steps.before_install();
  // Each written whole beside the old one and renamed over it: a crash leaves each file old or new, and a module
  // that does not fit its program is refused by name when the program starts.
  WriteOptions executable;
  executable.mode = 0755;
  executable.exact_mode = true;
  if (has_module) {
    if (auto written = write_file_atomic(steps.module_file, module, executable); !written)
      return fail("could not install the update: " + written.error().message);
  }
  if (auto written = write_file_atomic(steps.program_file, package, executable); !written)
    return fail("could not install the update: " + written.error().message);
  if (steps.restart) steps.restart();
  return {};
}

}  // namespace gc::app
