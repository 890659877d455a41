/*
 * Turns the body of an action request into a JSON value for the application's performer, whose
 * result goes back unchanged, and the application's lists value into compact text.
 */
#include "server/app_hooks.hpp"

#include "base/white_space.hpp"
#include "server/text.hpp"

namespace gc::server {

Result<void> handle_server_action(std::string_view body, const std::filesystem::path& data_root,
                                  const ActionPerformer& perform) {
  auto value = json::json_from_text(unicode::trim(body));
  if (!value) return fail("bad action JSON: " + value.error().message);
  return perform(data_root, *value);
}

std::string provide_lists(const std::function<json::Value()>& build_lists) {
  return json::write_json_compact(build_lists());
}

}  // namespace gc::server
