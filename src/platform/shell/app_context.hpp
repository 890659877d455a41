#pragma once
// The record the shell is built from. The application fills it with its constants (src/context); the shell only
// reads it, for the life of the process.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/page_assets.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/semver.hpp"

namespace gc::platform::shell {

// One window of the shell. Sizes are logical pixels. Keys not listed keep GTK's defaults (visible, focused,
// decorated, resizable, closable, system-chosen position, no upper size limit).
struct ShellWindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // an embedded page, relative to the page root
  std::string title;               // empty: the product name
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool maximized = false;
  bool resizable = true;
  bool always_on_top = false;
  // The page's own background (--bg in app.css): the window is painted with it until the page's first frame, so it
  // never opens white.
  std::string background = "#0a0a1a";
};

// The shell's configuration. Settings not named keep their defaults; the ones that exist only to say "none"
// (security policy, extra headers, prototype freezing, isolation, development server, tray) are fields so that the
// record states them.
struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;                  // reverse-domain; names the per-user data folder
  std::vector<ShellWindowConfig> windows;  // created at start, in order
  bool with_global_bridge = true;          // place the page API in every page
  std::string frontend_dist;               // where the embedded pages came from at build time; never read at run time
  std::vector<std::string> icons;          // packaging icons
  std::vector<std::string> asset_protocol_scope;  // glob patterns over absolute file paths
  std::optional<std::string> content_security_policy;      // none: no policy is added to served pages
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;
  bool isolation = false;
  std::optional<std::string> dev_url;
  bool tray_icon = false;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();  // plug-in settings, key order kept
};

struct AppPackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A script the shell places in every page it loads, before any script of the page.
struct InjectedScript {
  std::string_view source;  // static text of the program
};

struct AppContext {
  ShellConfig config;
  AppPackageInfo package_info;
  std::span<const std::uint8_t> default_window_icon;  // 32 x 32 RGBA, 8 bits per channel, used in place
  PageAssets assets;
  PermissionAuthority authority;
  std::vector<InjectedScript> injected_scripts;
};

}  // namespace gc::platform::shell
