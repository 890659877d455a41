#pragma once
// The bodies pages post to the browser backend's bridge, read before anything acts on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace gc::platform::shell {

// POST __bridge/call: {page, cmd, args?, id?}.
struct PageCall {
  std::string page;
  std::string cmd;
  json::Value args = json::Value::object();  // {} when absent
  std::optional<std::uint64_t> id;          // present: answered on the page's event stream
};
// Nothing for a malformed call: not an object, `cmd` or `page` not a text, `id` not an unsigned integer.
[[nodiscard]] std::optional<PageCall> parse_page_call(std::string_view body);

// POST __bridge/dialog: {dialog, cancel} or {dialog, name}.
struct DialogAnswer {
  std::string dialog;
  std::optional<std::string> name;  // the chosen save name, when a text
};
// Nothing when the body is not an object with a text `dialog`.
[[nodiscard]] std::optional<DialogAnswer> parse_dialog_answer(std::string_view body);

}  // namespace gc::platform::shell
