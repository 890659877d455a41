// Grants of the page calls: deny by default; these built-in operations only, only for the application's own pages
// in the window `main`. Application commands from those pages need no grant.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "context/context.hpp"

namespace gc::context {
namespace {

using std::string_view_literals::operator""sv;

// Ascending byte order (checked by the tests, relied on by nothing else).
constexpr std::array kGranted = {
    // app
    "plugin:app|bundle_type"sv, "plugin:app|identifier"sv, "plugin:app|name"sv, "plugin:app|register_listener"sv,
    "plugin:app|remove_listener"sv, "plugin:app|shell_version"sv, "plugin:app|supports_multiple_windows"sv,
    "plugin:app|version"sv,
    // event
    "plugin:event|emit"sv, "plugin:event|emit_to"sv, "plugin:event|listen"sv, "plugin:event|unlisten"sv,
    // image
    "plugin:image|from_bytes"sv, "plugin:image|from_path"sv, "plugin:image|new"sv, "plugin:image|rgba"sv,
    "plugin:image|size"sv,
    // menu
    "plugin:menu|append"sv, "plugin:menu|create_default"sv, "plugin:menu|get"sv, "plugin:menu|insert"sv,
    "plugin:menu|is_checked"sv, "plugin:menu|is_enabled"sv, "plugin:menu|items"sv, "plugin:menu|new"sv,
    "plugin:menu|popup"sv, "plugin:menu|prepend"sv, "plugin:menu|remove"sv, "plugin:menu|remove_at"sv,
    "plugin:menu|set_accelerator"sv, "plugin:menu|set_as_app_menu"sv, "plugin:menu|set_as_help_menu_for_nsapp"sv,
    "plugin:menu|set_as_window_menu"sv, "plugin:menu|set_as_windows_menu_for_nsapp"sv, "plugin:menu|set_checked"sv,
    "plugin:menu|set_enabled"sv, "plugin:menu|set_icon"sv, "plugin:menu|set_text"sv, "plugin:menu|text"sv,
    // notification
    "plugin:notification|batch"sv, "plugin:notification|cancel"sv, "plugin:notification|check_permissions"sv,
    "plugin:notification|create_channel"sv, "plugin:notification|delete_channel"sv,
    "plugin:notification|get_active"sv, "plugin:notification|get_pending"sv,
    "plugin:notification|is_permission_granted"sv, "plugin:notification|list_channels"sv,
    "plugin:notification|notify"sv, "plugin:notification|permission_state"sv,
    "plugin:notification|register_action_types"sv, "plugin:notification|register_listener"sv,
    "plugin:notification|remove_active"sv, "plugin:notification|request_permission"sv,
    "plugin:notification|show"sv,
    // path
    "plugin:path|basename"sv, "plugin:path|dirname"sv, "plugin:path|extname"sv, "plugin:path|is_absolute"sv,
    "plugin:path|join"sv, "plugin:path|normalize"sv, "plugin:path|resolve"sv, "plugin:path|resolve_directory"sv,
    // resources
    "plugin:resources|close"sv,
    // tray
    "plugin:tray|get_by_id"sv, "plugin:tray|new"sv, "plugin:tray|remove_by_id"sv, "plugin:tray|set_icon"sv,
    "plugin:tray|set_icon_as_template"sv, "plugin:tray|set_icon_with_as_template"sv, "plugin:tray|set_menu"sv,
    "plugin:tray|set_show_menu_on_left_click"sv, "plugin:tray|set_temp_dir_path"sv, "plugin:tray|set_title"sv,
    "plugin:tray|set_tooltip"sv, "plugin:tray|set_visible"sv,
    // webview
    "plugin:webview|get_all_webviews"sv, "plugin:webview|internal_toggle_devtools"sv,
    "plugin:webview|webview_position"sv, "plugin:webview|webview_size"sv,
    // window
    "plugin:window|activity_name"sv, "plugin:window|available_monitors"sv, "plugin:window|current_monitor"sv,
    "plugin:window|cursor_position"sv, "plugin:window|get_all_windows"sv, "plugin:window|inner_position"sv,
    "plugin:window|inner_size"sv, "plugin:window|internal_toggle_maximize"sv, "plugin:window|is_always_on_top"sv,
    "plugin:window|is_closable"sv, "plugin:window|is_decorated"sv, "plugin:window|is_enabled"sv,
    "plugin:window|is_focused"sv, "plugin:window|is_fullscreen"sv, "plugin:window|is_maximizable"sv,
    "plugin:window|is_maximized"sv, "plugin:window|is_minimizable"sv, "plugin:window|is_minimized"sv,
    "plugin:window|is_resizable"sv, "plugin:window|is_visible"sv, "plugin:window|monitor_from_point"sv,
    "plugin:window|outer_position"sv, "plugin:window|outer_size"sv, "plugin:window|primary_monitor"sv,
    "plugin:window|scale_factor"sv, "plugin:window|scene_identifier"sv, "plugin:window|theme"sv,
    "plugin:window|title"sv,
};

}  // namespace

// The span looks straight into the constant array, whose storage and string literals last as long
// as the program, so callers may keep it without copying.
std::span<const std::string_view> granted_operation_keys() { return kGranted; }

// Turns the flat key list into the authority that the shell consults. For example,
// `plugin:window|title` becomes one entry in `allowed` under that key, holding a single grant:
// local origin, window label `main`. A new built-in operation is granted by adding its key to
// kGranted; nothing in this function has to change. Called from build_app_context, so it runs on
// the context thread.
platform::shell::PermissionAuthority page_permissions() {
  // Compiled once here, never per call. "main" has no wildcard: it matches that label and nothing else.
  auto main_window = platform::shell::GlobPattern::compile(kMainWindowLabel);
  // A pattern that does not compile is a mistake in the constant, not a condition to recover from.
  // Throwing ends the building of the context, which is better than going on with grants tied to
  // no window.
  if (!main_window) throw std::logic_error(main_window.error().message);

  // Starts out empty, and the loop is the one place that fills `allowed`, so an operation absent
  // from kGranted gets no entry.
  platform::shell::ResolvedGrants grants;
  for (auto key : kGranted) {
    // A fresh entry for each key, since the previous one has been moved from. The entries all have
    // the same content today, but being separate they allow one operation to be given a narrower
    // or wider grant without touching the others.
    platform::shell::GrantEntry entry;
    // Ties the grant to the application's own pages; no remote origin is added to any entry.
    entry.origin.local = true;
    // Copies the pattern compiled above instead of compiling it again for every key. Origin and
    // window belong to the same entry, so the grant describes a local page in `main`, not either
    // one alone.
    entry.windows = {*main_window};
    // The key is copied into a std::string, so the grants own their text and do not depend on the
    // array.
    grants.allowed.emplace(std::string(key), std::vector<platform::shell::GrantEntry>{std::move(entry)});
  }
  // The table holds `plugin:` keys alone, so application commands such as `get_power_tts` have no
  // entry in it. With this flag off they are not held against the table; switching it on would
  // call for a grant for each of them.
  grants.app_commands_checked = false;
  // The grants are moved into the authority, which is returned by value; no copy of the table
  // stays behind here.
  return platform::shell::PermissionAuthority(std::move(grants));
}

}  // namespace gc::context
