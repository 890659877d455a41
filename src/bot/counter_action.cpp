/*
 * Applies one counter action as a read, change, write and publish inside a single call, holding
 * nothing in memory between calls, so each action starts from what the file last held.
 */
#include "bot/counter_action.hpp"

#include "base/files.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_files.hpp"
#include "bot/points_ledger.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"

namespace gc::bot {

namespace {

// A non-negative integer above the signed range counts 0; a negative integer as it is; anything else 0.
std::int64_t read_count(const json::Value& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end()) return 0;
  // The unsigned test comes first: is_number_integer also accepts unsigned values, and 2^63 read
  // as signed would not keep its value.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

}  // namespace

json::Value apply_counter_action(const std::filesystem::path& data_root, server::FrameSink& frames,
                                 CounterAction action) {
  const auto path = counter_json_path(data_root);
  json::Value config = json::Value::object();
  if (auto text = read_file(path)) {
    if (auto v = json::json_from_text(*text); v && v->is_object()) config = std::move(*v);
  }
  const std::int64_t stream = read_count(config, "stream");
  const std::int64_t alltime = read_count(config, "alltime");
  if (action.kind == CounterAction::Kind::reset) {
    config["stream"] = 0;
  } else if (action.kind == CounterAction::Kind::add) {
    // Clamping follows the saturating add, so neither count overflows or goes negative: stream 2
    // and alltime 10 with a delta of -5 become 0 and 5.
    const std::int64_t s = saturating_add(stream, action.delta);
    const std::int64_t a = saturating_add(alltime, action.delta);
    config["stream"] = s > 0 ? s : 0;
    config["alltime"] = a > 0 ? a : 0;
  } else {
    // A kind that is neither reset nor add leaves early: no write and no frame, just the
    // configuration as read.
    return config;
  }
  (void)write_bot_file(path, json::write_json_pretty(config), model::overlay_config_decodes("counter"));
  json::Value frame = json::Value::object();
  frame["t"] = "overlay";
  frame["name"] = "counter";
  frame["config"] = config;
  frames.publish_chat(frame);
  return config;
}

}  // namespace gc::bot
