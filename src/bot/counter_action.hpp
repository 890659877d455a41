#pragma once
// The bot's change of the on-stream counter (overlay configuration "counter"), from a custom command or a store
// item whose action is "counter:+N", "counter:-N" or "counter:reset".

#include <filesystem>

#include "base/json.hpp"
#include "bot/chat_text.hpp"
#include "server/frame_sink.hpp"

namespace gc::bot {

// Reads imported/overlays/counter.json (anything but an object counts as {}), applies the action to `stream` and
// `alltime` (never below 0 after an add; a reset touches `stream` only), keeps every other member, writes the
// file and publishes {"config":...,"name":"counter","t":"overlay"} as a chat frame. Every failure inside is
// ignored. Answers the new configuration.
json::Value apply_counter_action(const std::filesystem::path& data_root, server::FrameSink& frames,
                                 CounterAction action);

}  // namespace gc::bot
