/*
 * Keeps one process-wide folder in two forms and refuses paths that are named inside it but
 * resolve elsewhere. Setting it swaps in a fresh immutable Root under the mutex; the check copies
 * the shared pointer, then does its file system lookups without holding the lock.
 */
#include "base/settings_root.hpp"

#include <memory>
#include <mutex>
#include <system_error>

namespace gc {

namespace fs = std::filesystem;

namespace {

struct Root {
  fs::path lexical;   // as given, made absolute: what a path names
  fs::path resolved;  // with its own links resolved: where it really is
};

std::mutex root_mutex;
std::shared_ptr<const Root> current_root;

std::shared_ptr<const Root> root_now() {
  std::lock_guard lock(root_mutex);
  return current_root;
}

// Compares whole components, not characters: /data/rootx is not under /data/root, while the folder
// itself counts as under it.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

fs::path set_settings_root(const fs::path& root) {
  std::shared_ptr<const Root> next;
  if (!root.empty()) {
    std::error_code ec;
    const fs::path lexical = fs::absolute(root, ec).lexically_normal();
    fs::path resolved = fs::weakly_canonical(lexical, ec);
    if (ec) resolved = lexical;
    next = std::make_shared<const Root>(Root{lexical, resolved});
  }
  std::lock_guard lock(root_mutex);
  fs::path previous = current_root ? current_root->lexical : fs::path();
  current_root = std::move(next);
  return previous;
}

Result<void> check_stays_in_settings_root(const fs::path& path) {
  const auto root = root_now();
  if (!root) return {};
  std::error_code ec;
  const fs::path named = fs::absolute(path, ec).lexically_normal();
  if (ec || !lies_under(named, root->lexical)) return {};
  const fs::path real = fs::weakly_canonical(named, ec);
  if (ec) return {};  // nothing there to follow: the open itself answers
  // Compared with the resolved root, since a root that is itself reached through a link would
  // otherwise make each file below it look outside.
  if (lies_under(real, root->resolved)) return {};
  return fail(path.filename().string() + " is a link out of the data root");
}

}  // namespace gc
