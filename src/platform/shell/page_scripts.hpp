#pragma once
// Script text placed in pages. The shell's set-up script (one per backend) installs the transport; the page API
// script, the first of the application's injected scripts, builds the bridge object on it:
//
//   window.__GLOWCAST__.core.invoke(name, args)        -> Promise: the command's JSON answer, or rejects with text
//   window.__GLOWCAST__.core.convertFileSrc(path)      -> address under which the shell serves the local file
//   window.__GLOWCAST__.event.listen(name, handler)    -> Promise of an unlisten function; handler({event, id, payload})
//   window.__GLOWCAST__.window.getCurrentWindow()      -> {label, close()}  (close() goes through the permission check)

#include <string>
#include <string_view>

namespace gc::platform::shell {

[[nodiscard]] std::string_view page_api_script();

// Native backend: calls go to the script message handler "gc" with the webview's secret, so that frames of other
// origins inside the page (which cannot read the closure) cannot call.
[[nodiscard]] std::string native_setup_script(std::string_view window_label, std::string_view secret);

// Browser backend: calls are POSTs and events arrive on a server-sent event stream under the page's own base path.
// `locator_url` (may be empty): where a page whose server went away asks for the dashboard's origin now; `folder`:
// the mark of this page's data folder, which a move must name for the page to follow it (another glowcast, on
// another data folder, answers there too).
[[nodiscard]] std::string browser_setup_script(std::string_view locator_url, std::string_view folder = {});

// The JS expression that delivers one event to a page (native backend).
[[nodiscard]] std::string event_dispatch_script(std::string_view name_json, std::string_view handlers_json,
                                                std::string_view payload_json);

}  // namespace gc::platform::shell
