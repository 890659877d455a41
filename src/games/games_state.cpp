#include "games/games_state.hpp"

namespace gc::games {

json::Value initial_chest_watch_status() {
  // The region's members are 32-bit floats, written in their own shortest form.
  json::Value region = {{"x", json::f32_value(0.34f)},
                        {"y", json::f32_value(0.24f)},
                        {"w", json::f32_value(0.4f)},
                        {"h", json::f32_value(0.48f)}};
  return json::Value{{"active", false},   {"mode", "assisted"}, {"source", ""},
                     {"region", region},  {"score", 0.0},       {"detections", 0},
                     {"lastEventAt", nullptr}, {"error", nullptr},
                     {"message", "Automatic watch is off."}};
}

}  // namespace gc::games
