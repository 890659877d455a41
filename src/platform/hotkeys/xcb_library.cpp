/*
 * Binds the libxcb function table on the first call; callers racing for it wait for that one load.
 */
#include "platform/hotkeys/xcb_library.hpp"

namespace gc::platform::hotkeys {

const Result<const XcbApi*>& xcb_api() {
  static const Result<const XcbApi*> api =
      platform::open_on_demand<XcbApi>(kXcbLibraryName, GC_ON_DEMAND_BIND_ALL(XcbApi, GC_XCB_FUNCTIONS));
  return api;
}

}  // namespace gc::platform::hotkeys
