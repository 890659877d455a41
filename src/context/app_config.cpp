// Identity, configuration and package information of the application.
#include "context/context.hpp"

#include <stdexcept>

#include "platform/shell/page_scripts.hpp"

namespace gc::context {

std::string_view app_identifier() { return GC_APP_IDENTIFIER; }
// GC_UPDATE_HOST has to be a bare host name, with no scheme and no trailing slash, because both
// are added around it here.
std::string update_endpoint() { return std::string("https://") + GC_UPDATE_HOST + "/glowcast/latest.json"; }
std::string_view update_pubkey() { return GC_UPDATE_PUBKEY; }

// An ordered_json object keeps its keys in the order of assignment, so the order of these
// statements is the order in the output.
nlohmann::ordered_json updater_settings() {
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({update_endpoint()});
  updater["pubkey"] = std::string(update_pubkey());
  return updater;
}

// Pure assembly from constants and build settings, with the dashboard as the sole configured
// window. `icons` names files, while the default window icon is set separately in
// build_app_context from constant data.
ShellConfig shell_config() {
  ShellConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersionText);
  c.identifier = std::string(app_identifier());
  c.windows = {main_window_config()};
  c.with_global_bridge = true;
  c.frontend_dist = "../ui";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
  // The dashboard previews local video, audio and image files from anywhere on disk.
  c.asset_protocol_scope = {"**"};
  c.plugins = nlohmann::ordered_json::object();
  c.plugins["updater"] = updater_settings();
  return c;
}

AppPackageInfo package_info() {
  auto version = platform::shell::SemVer::parse(kVersionText);
  // The return type has no room for an error, so a bad version text is thrown; run_job on the
  // context thread catches it and keeps the message.
  if (!version) throw std::logic_error(version.error().message);
  AppPackageInfo info;
  info.name = std::string(kProductName);
  info.version = *version;
  info.authors = "";
  info.description = "glowcast \u2014 local-first stream alerts hub (desktop shell: GTK 3 and WebKitGTK)";
  info.package_name = "glowcast-app";
  return info;
}

// Both package_info and page_permissions can throw, in which case no partly filled context leaves
// this function.
AppContext build_app_context(PageAssets assets) {
  AppContext ctx;
  ctx.config = shell_config();
  ctx.assets = assets;
  ctx.default_window_icon = default_window_icon();
  ctx.package_info = package_info();
  ctx.authority = page_permissions();
  ctx.injected_scripts = {platform::shell::InjectedScript{platform::shell::page_api_script()}};
  return ctx;
}

}  // namespace gc::context
