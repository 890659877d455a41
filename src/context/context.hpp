#pragma once
// The application context: the constants the shell is built from (identity, version, the dashboard window,
// update feed and key, page grants, injected scripts), made once at start-up on a thread of its own.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/app_context.hpp"

namespace gc::context {

using platform::shell::AppContext;
using platform::shell::AppPackageInfo;
using platform::shell::PageAssets;
using platform::shell::ShellConfig;
using platform::shell::ShellWindowConfig;

inline constexpr std::string_view kProductName = "glowcast";
inline constexpr std::string_view kVersionText = "0.1.76";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Build settings (CMake cache variables GC_APP_IDENTIFIER, GC_UPDATE_HOST, GC_UPDATE_PUBKEY).
[[nodiscard]] std::string_view app_identifier();
[[nodiscard]] std::string update_endpoint();  // "https://<host>/glowcast/latest.json"
[[nodiscard]] std::string_view update_pubkey();

// The dashboard window `main`.
[[nodiscard]] ShellWindowConfig main_window_config();
// {"endpoints": [update_endpoint()], "pubkey": update_pubkey()}, keys in that order.
[[nodiscard]] nlohmann::ordered_json updater_settings();
[[nodiscard]] ShellConfig shell_config();
// Fatal (throws) when the version text is not a semantic version; with the built-in text it never is.
[[nodiscard]] AppPackageInfo package_info();
// The 32 x 32 RGBA default window icon, in constant data.
[[nodiscard]] std::span<const std::uint8_t> default_window_icon();
// The grants of the page calls: the shell's built-in operations callable from the application's own pages in the
// window `main`, and nothing else.
[[nodiscard]] platform::shell::PermissionAuthority page_permissions();
// The operation keys granted above, in ascending byte order.
[[nodiscard]] std::span<const std::string_view> granted_operation_keys();

// The whole record. Called once per process, on the context thread. Throws only on a programming error (a bad
// constant), which the context thread turns into the fatal end of start-up.
[[nodiscard]] AppContext build_app_context(PageAssets assets);

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Errors: the thread cannot be started
// ("unable to create thread with 8MiB stack: <reason>"), or the builder failed ("<reason>").
using ContextBuilder = std::function<AppContext(PageAssets)>;
[[nodiscard]] Result<AppContext> create_app_context_on_thread(PageAssets assets,
                                                              ContextBuilder build = build_app_context);

// Start-up's use of the above: the context, or the end of the process with exit status 101 after one line on
// standard error.
[[nodiscard]] AppContext obtain_app_context(PageAssets assets, ContextBuilder build = build_app_context);

}  // namespace gc::context
