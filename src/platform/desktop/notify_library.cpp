/*
 * Fills a NotifyApi table from a named library; notify_api keeps its first outcome, failure
 * included, so a failed load is not retried.
 */
#include "platform/desktop/notify_library.hpp"

namespace gc::desktop {

Result<const NotifyApi*> open_notify_api(const char* soname) {
  return platform::open_on_demand<NotifyApi>(soname, GC_ON_DEMAND_BIND_ALL(NotifyApi, GC_NOTIFY_FUNCTIONS));
}

const Result<const NotifyApi*>& notify_api() {
  static const Result<const NotifyApi*> api = open_notify_api(kLibnotifyName);
  return api;
}

}  // namespace gc::desktop
