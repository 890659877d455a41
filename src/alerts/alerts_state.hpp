#pragma once
// The alerts' piece of the application state: the two switches every alert path reads, and the rules the hub lists.

#include "app/state_root.hpp"

namespace gc::alerts {

struct AlertsState : virtual app::RulesState {
  app::Flag alerts_muted_flag;
  app::Flag panic_mode_flag;
};

}  // namespace gc::alerts
