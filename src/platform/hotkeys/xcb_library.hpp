#pragma once
// libxcb, opened the first time global shortcuts are registered rather than at every start (a machine without a
// display never loads it).

#include <xcb/xcb.h>

#include "base/result.hpp"
#include "platform/ondemand/on_demand_library.hpp"

namespace gc::platform::hotkeys {

inline constexpr const char* kXcbLibraryName = "libxcb.so.1";

#define GC_XCB_FUNCTIONS(X)                                                                                  \
  X(xcb_connect) X(xcb_connection_has_error) X(xcb_disconnect) X(xcb_get_setup) X(xcb_setup_roots_iterator) \
  X(xcb_screen_next) X(xcb_get_keyboard_mapping) X(xcb_get_keyboard_mapping_reply)                          \
  X(xcb_get_keyboard_mapping_keysyms) X(xcb_get_keyboard_mapping_keysyms_length) X(xcb_get_modifier_mapping) \
  X(xcb_get_modifier_mapping_reply) X(xcb_get_modifier_mapping_keycodes) X(xcb_grab_key_checked)             \
  X(xcb_ungrab_key_checked) X(xcb_request_check) X(xcb_poll_for_event) X(xcb_get_file_descriptor) X(xcb_flush)

struct XcbApi {
  GC_XCB_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

// Opened once; the same table, or the same "could not load libxcb.so.1: <reason>", for every caller.
[[nodiscard]] const Result<const XcbApi*>& xcb_api();

}  // namespace gc::platform::hotkeys
