#pragma once
// libxcb and its XInput extension library, opened the first time capture starts rather than at every start (a run
// that never shows key overlays never loads them).

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "base/result.hpp"
#include "platform/ondemand/on_demand_library.hpp"

namespace gc::platform::raw_input {

#define GC_RAW_XCB_FUNCTIONS(X)                                                                       \
  X(xcb_connect) X(xcb_connection_has_error) X(xcb_disconnect) X(xcb_get_setup)                      \
  X(xcb_setup_roots_iterator) X(xcb_screen_next) X(xcb_get_extension_data) X(xcb_poll_for_event)     \
  X(xcb_get_file_descriptor) X(xcb_flush) X(xcb_request_check)

#define GC_XINPUT_FUNCTIONS(X)                                                                        \
  X(xcb_input_xi_query_version) X(xcb_input_xi_query_version_reply) X(xcb_input_xi_select_events_checked) \
  X(xcb_input_xi_query_device) X(xcb_input_xi_query_device_reply) X(xcb_input_xi_query_device_infos_iterator) \
  X(xcb_input_xi_device_info_next) X(xcb_input_xi_device_info_classes_iterator) X(xcb_input_device_class_next) \
  X(xcb_input_raw_button_press_valuator_mask) X(xcb_input_raw_button_press_valuator_mask_length)      \
  X(xcb_input_raw_button_press_axisvalues_raw) X(xcb_input_raw_button_press_axisvalues_raw_length)

struct RawXcbApi {
  GC_RAW_XCB_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

struct XInputApi {
  GC_XINPUT_FUNCTIONS(GC_ON_DEMAND_SLOT)
  xcb_extension_t* xcb_input_id = nullptr;  // the extension's identity, a data symbol
};

struct XInputLibraries {
  const RawXcbApi* xcb;
  const XInputApi* xinput;
};

// Opened once; the same tables, or the same "could not load libxcb-xinput.so.0: <reason>", for every caller.
[[nodiscard]] const Result<XInputLibraries>& xinput_libraries();

}  // namespace gc::platform::raw_input
