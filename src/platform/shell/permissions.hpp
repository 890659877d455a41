#pragma once
// The check every page call passes before anything runs: deny by default for the shell's built-in operations
// ("plugin:<module>|<operation>"), and for application commands from pages that are not the application's own.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/glob_pattern.hpp"

namespace gc::platform::shell {

// Where the calling page came from.
struct PageOrigin {
  bool local = false;  // served from the application's embedded pages
  std::string url;     // the page's address (for remote pages; informative for local ones)
};

// Who is calling: the page's origin and the labels of its window and webview.
struct CallSite {
  std::string window_label;
  std::string webview_label;
  PageOrigin origin;
};

// A grant's origin context: local pages, or remote pages whose address matches the pattern.
struct OriginContext {
  bool local = true;
  std::optional<GlobPattern> remote_url;  // set when !local
  [[nodiscard]] bool matches(const PageOrigin& origin) const;
};

struct GrantEntry {
  OriginContext origin;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::string> scope;  // key into the command-scope table
};

struct ResolvedGrants {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::string, std::string, std::less<>> command_scopes;
  std::map<std::string, std::string, std::less<>> global_scopes;
  bool app_commands_checked = false;  // off: the application's own pages call its commands without a grant
};

// True for an operation key of the shell's own modules and plug-ins.
[[nodiscard]] inline bool is_operation_key(std::string_view name) { return name.starts_with("plugin:"); }

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  explicit PermissionAuthority(ResolvedGrants grants) : grants_(std::move(grants)) {}

  // Empty on success; otherwise the rejection text "Command <name> not allowed by ACL".
  [[nodiscard]] Result<void> check(std::string_view name, const CallSite& site) const;
  [[nodiscard]] const ResolvedGrants& grants() const { return grants_; }

 private:
  ResolvedGrants grants_;
};

[[nodiscard]] std::string not_allowed_text(std::string_view name);
[[nodiscard]] std::string not_found_text(std::string_view name);

}  // namespace gc::platform::shell
