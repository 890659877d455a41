/*
 * Turns posted JSON text into typed values, checking the type of each text or number before it is
 * read.
 */
#include "platform/shell/bridge_bodies.hpp"

namespace gc::platform::shell {

std::optional<PageCall> parse_page_call(std::string_view body) {
  auto value = json::json_from_text(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto cmd = value->find("cmd");
  auto page = value->find("page");
  if (cmd == value->end() || !cmd->is_string() || page == value->end() || !page->is_string()) return std::nullopt;
  PageCall call{page->get<std::string>(), cmd->get<std::string>(), json::Value::object(), std::nullopt};
  // Copied whatever its JSON type, so a list or null passes through; only an absent key leaves {}.
  if (auto args = value->find("args"); args != value->end()) call.args = *args;
  if (auto id = value->find("id"); id != value->end()) {
    // An id of -1, "7" or null rejects the whole call instead of making it one without an id.
    if (!id->is_number_unsigned()) return std::nullopt;
    call.id = id->get<std::uint64_t>();
  }
  return call;
}

std::optional<DialogAnswer> parse_dialog_answer(std::string_view body) {
  auto value = json::json_from_text(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto dialog = value->find("dialog");
  if (dialog == value->end() || !dialog->is_string()) return std::nullopt;
  DialogAnswer answer{dialog->get<std::string>(), std::nullopt};
  // {"dialog":"a","name":5} still parses, but without a name, just like a cancel.
  if (auto name = value->find("name"); name != value->end() && name->is_string()) answer.name = name->get<std::string>();
  return answer;
}

}  // namespace gc::platform::shell
