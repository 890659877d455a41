/*
 * Decides whether a page's call may run by looking its name up in the denials and then in the
 * grants, and words the refusals that callers send back to the page.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>

namespace gc::platform::shell {

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }
std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool OriginContext::matches(const PageOrigin& o) const {
  if (local) return o.local;
  return !o.local && remote_url && remote_url->matches(o.url);
}

namespace {

bool any_match(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

Result<void> PermissionAuthority::check(std::string_view name, const CallSite& site) const {
  const bool subject = is_operation_key(name) || !site.origin.local || grants_.app_commands_checked;
  if (!subject) return {};

  if (auto it = grants_.denied.find(name); it != grants_.denied.end()) {
    // A denial looks at the origin alone: its window and webview patterns are not read, so it
    // holds even beside a grant that names the calling window.
    for (const auto& entry : it->second)
      if (entry.origin.matches(site.origin)) return fail(not_allowed_text(name));
  }
  if (auto it = grants_.allowed.find(name); it != grants_.allowed.end()) {
    for (const auto& entry : it->second) {
      if (!entry.origin.matches(site.origin)) continue;
      // One matching label, of the webview or of the window, is enough; an entry with both lists
      // empty grants nothing.
      if (any_match(entry.webviews, site.webview_label) || any_match(entry.windows, site.window_label)) return {};
    }
  }
  return fail(not_allowed_text(name));
}

}  // namespace gc::platform::shell
