/*
 * Binds the symbols of both libraries into tables inside a static initialiser, so the first call
 * does the work and its result, tables or error, is kept for later calls.
 */
#include "platform/raw_input/xinput_library.hpp"

namespace gc::platform::raw_input {

const Result<XInputLibraries>& xinput_libraries() {
  static const Result<XInputLibraries> libraries = []() -> Result<XInputLibraries> {
    const auto* xcb = GC_TRY(platform::open_on_demand<RawXcbApi>(
        "libxcb.so.1", GC_ON_DEMAND_BIND_ALL(RawXcbApi, GC_RAW_XCB_FUNCTIONS)));
    const auto* xinput = GC_TRY(platform::open_on_demand<XInputApi>(
        "libxcb-xinput.so.0", [](const OnDemandLibrary& library, XInputApi& table) -> Result<void> {
          // xcb_input_id is not in the function list, so it is bound by name here.
          GC_XINPUT_FUNCTIONS(GC_ON_DEMAND_BIND)
          GC_TRY_VOID(library.bind("xcb_input_id", table.xcb_input_id));
          return {};
        }));
    return XInputLibraries{xcb, xinput};
  }();
  return libraries;
}

}  // namespace gc::platform::raw_input
