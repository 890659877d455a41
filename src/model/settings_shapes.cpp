#include "model/settings_shapes.hpp"

#include "base/settings_shape.hpp"
#include "base/settings_store.hpp"

namespace gc::model {

Decodes overlay_config_decodes(std::string_view name) {
  std::vector<MemberShape> members;
  if (name == "counter" || name == "chest-counter") {
    members = {{"stream", JsonKind::whole}, {"alltime", JsonKind::whole}};
  } else if (name == "uptime") {
    members = {{"startedAt", JsonKind::whole}};
  } else {
    return decodes_as_json;
  }
  return object_shape(std::move(members));
}

bool decodes_as_alert_file(std::string_view text) {
  static const Decodes decodes = object_shape({{"alerts", JsonKind::list, true}});
  return decodes(text);
}

}  // namespace gc::model
