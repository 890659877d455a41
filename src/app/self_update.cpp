#include "app/self_update.hpp"

#include <atomic>
#include <chrono>
#include <optional>

#include "app/minisign.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/shell/app_context.hpp"

namespace gc::app {
namespace {

// Connect and idle limits, so a hung feed or download ends in an error instead of a spinner forever.
http::Client update_client(std::uint64_t max_body_bytes = 0) {
  http::ClientOptions options;
  options.max_body_bytes = max_body_bytes;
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

// Clearing up after a failed step: a file that cannot go stays, and the step's own error is the answer.
void remove_leftover(const std::filesystem::path& file) { (void)remove_file_if_present(file); }

// Streams a file of the update into `staged` (created 0755, replacing a leftover), stopping at `cap` bytes, then
// checks its signature. On any failure the staged file is removed; nothing else is touched.
Result<void> download_signed(const MinisignPublicKey& key, const std::string& url, const std::string& signature,
                             const std::filesystem::path& staged, std::uint64_t cap) {
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return fail("the update feed's package address is not a web address");
  struct Staged {
    const std::filesystem::path& file;
    std::optional<OutputFile> out;
    bool keep = false;
    ~Staged() {
      out.reset();
      if (!keep) remove_leftover(file);
    }
  } stage{staged, std::nullopt};
  const std::string install_failure = "could not install the update: " + staged.filename().string() + ": ";
  auto created = OutputFile::create(staged, 0755);
  if (!created) return fail(install_failure + created.error().message);
  stage.out.emplace(std::move(*created));
  std::uint64_t received = 0;
  std::optional<Error> write_error;
  const auto sink = [&](const http::Response&, std::string_view bytes) {
    received += bytes.size();
    if (auto written = stage.out->append(bytes); !written) {
      write_error = written.error();
      return false;
    }
    return true;
  };
  // The cap cuts the transfer off before the body when the length is declared, else as soon as it is passed.
  auto download = update_client(cap).send(http::Request::get(url), sink);
  if (write_error) return fail(install_failure + write_error->message);
  if (!download && download.error().kind == ErrorKind::too_large)
    return fail("could not download the update: the package is too large");
  if (!download) return fail("could not download the update: " + download.error().message);
  if (received == 0) return fail("could not download the update: the package is empty");
  if (auto synced = stage.out->sync(); !synced) return fail(install_failure + synced.error().message);
  MappedFile mapped(staged);
  if (!mapped.ok()) return fail("could not install the update: " + staged.filename().string() + " cannot be read");
  GC_TRY_VOID(verify_minisign(key, signature, mapped.bytes()));
  stage.keep = true;
  return {};
}

std::filesystem::path staged_name(const std::filesystem::path& file) { return file.string() + ".update"; }

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return fail("could not install the update: " + to.filename().string() + ": " + ec.message());
  return {};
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
  // The old module would not fit the new program (it binds to the program's own functions).
  std::error_code ec;
  const bool has_module = !steps.module_file.empty() && std::filesystem::exists(steps.module_file, ec);
  if (has_module && offered->module_url.empty())
    return fail("the update feed has no desktop window module for " + config.platform);

  // 1. Everything is downloaded, checked and written beside the old files while the program runs on: a failure
  //    here leaves the program, its children and its files as they were.
  const auto staged_program = staged_name(steps.program_file);
  const auto staged_module = has_module ? staged_name(steps.module_file) : std::filesystem::path();
  GC_TRY_VOID(download_signed(key, offered->url, offered->signature, staged_program, steps.max_package_bytes));
  if (has_module) {
    if (auto got = download_signed(key, offered->module_url, offered->module_signature, staged_module,
                                   steps.max_package_bytes);
        !got) {
      remove_leftover(staged_program);
      return got;
    }
  }

  // 2. Only now the children are stopped, right before the files change under them.
  if (steps.before_install) steps.before_install();

  // 3. The module first, keeping the old one to put back; the program last, since the program's file decides what
  //    starts next. A failed program rename puts the old module back: an old program with a new module would not
  //    load its window.
  const auto kept_module = has_module ? std::filesystem::path(steps.module_file.string() + ".previous")
                                      : std::filesystem::path();
  if (has_module) {
    std::filesystem::remove(kept_module, ec);
    std::filesystem::create_hard_link(steps.module_file, kept_module, ec);
    if (ec) std::filesystem::copy_file(steps.module_file, kept_module, ec);
    if (ec) {
      remove_leftover(staged_program);
      remove_leftover(staged_module);
      return fail("could not install the update: " + kept_module.filename().string() + ": " + ec.message());
    }
    if (auto moved = rename_file(staged_module, steps.module_file); !moved) {
      remove_leftover(staged_program);
      remove_leftover(staged_module);
      remove_leftover(kept_module);
      return moved;
    }
  }
  if (auto moved = rename_file(staged_program, steps.program_file); !moved) {
    if (has_module) std::filesystem::rename(kept_module, steps.module_file, ec);
    remove_leftover(staged_program);
    return moved;
  }
  if (has_module) remove_leftover(kept_module);
  if (steps.restart) steps.restart();
  return {};
}

}  // namespace gc::app
