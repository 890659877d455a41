#pragma once
// The chat bot's piece of the application state.

#include "app/state_root.hpp"

namespace gc::bot {

struct BotState : virtual app::StateRoot {
  app::Flag bot_stop_flag;
  app::RunningFlag bot_running_flag;
};

}  // namespace gc::bot
