/*
 * Supplies the tests that decide whether a settings text has the JSON shape its file should have.
 * The overlay test is chosen by the overlay's name and built anew for each call, except for the
 * rank snapshot, where the plain function is handed back. The snapshot and alert tests each keep
 * one decoder built from a fixed table.
 */
#include "model/settings_shapes.hpp"

#include "base/settings_shape.hpp"
#include "base/settings_store.hpp"

namespace gc::model {

Decodes overlay_config_decodes(std::string_view name) {
  std::vector<MemberShape> members;
  // The branches only fill the member list: "uptime" gives one entry, "counter" two. A name that
  // matches no branch leaves the list empty, so the object requirement below is all that is
  // tested.
  if (name == "counter" || name == "chest-counter") {
    members = {{"stream", JsonKind::whole}, {"alltime", JsonKind::whole}};
  } else if (name == "uptime") {
    members = {{"startedAt", JsonKind::whole}};
  } else if (name == "valorant-rr") {
    return decodes_as_valorant_snapshot;
  }
  // Every overlay page reads its configuration as an object.
  return object_shape(std::move(members));
}

bool decodes_as_valorant_snapshot(std::string_view text) {
  // The static is built once, on the first call, which C++ makes safe when threads arrive
  // together; later calls only run it.
  static const Decodes decodes = object_shape({{"t", JsonKind::text},
                                               {"player", JsonKind::text},
                                               {"tag", JsonKind::text},
                                               {"rank", JsonKind::text},
                                               {"rr", JsonKind::whole},
                                               {"rrDelta", JsonKind::whole},
                                               {"result", JsonKind::text},
                                               {"status", JsonKind::text},
                                               {"provider", JsonKind::text},
                                               {"providerStatus", JsonKind::text},
                                               {"source", JsonKind::text},
                                               {"note", JsonKind::text},
                                               {"updatedAt", JsonKind::whole},
                                               {"checkedAt", JsonKind::whole},
                                               {"enabled", JsonKind::boolean},
                                               {"statusCheckedAt", JsonKind::whole}});
  return decodes(text);
}

bool decodes_as_alert_file(std::string_view text) {
  static const Decodes decodes = object_shape({{"alerts", JsonKind::list, true}});
  return decodes(text);
}

}  // namespace gc::model
