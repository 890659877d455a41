/*
 * Steps and resets two stored tallies. The entry points that take a data root all pass through
 * change_config, which takes the locks, loads the configuration, applies one change to it, saves
 * it and then publishes it. The changes themselves, bump_counts and reset_counts, work on a JSON
 * value alone, with no disk or lock, and bring both counts into the range 0 to kMax.
 */
#include "games/counters.hpp"

#include <array>
#include <limits>

#include "alerts/overlay_config.hpp"
#include "app/profile_lock.hpp"

namespace gc::games {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Clamps the result to 0..kMax: 3 with -5 gives -2 and so 0, and kMax with 1 overflows and stays
// kMax. A delta of 0 is useful too, since it turns a negative stored count into 0.
std::int64_t stepped(std::int64_t old, std::int64_t delta) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(old, delta, &sum)) return delta > 0 ? kMax : 0;
  return sum < 1 ? 0 : sum;
}

json::Value as_object(json::Value config) { return config.is_object() ? std::move(config) : json::Value::object(); }

// One locked read-modify-write of a stored configuration; pushed only once saved.
template <class Change>
Result<json::Value> change_config(const std::filesystem::path& data_root, std::string_view which,
                                  server::FrameSink& frames, Change change) {
  // Both locks last until the return, so the push also happens under them and overlays receive the
  // objects in the order they were saved. Take the profile lock before the configuration lock
  // here.
  const std::string name(which);
  auto profile = app::profile_lock().shared();
  auto held = alerts::lock_overlay_config(name);
  json::Value config = change(alerts::get_overlay_config(data_root, name));
  GC_TRY_VOID(alerts::write_overlay_config(data_root, name, config));
  alerts::push_overlay_config(name, config, frames);
  return config;
}

Result<json::Value> bump(const std::filesystem::path& data_root, std::string_view which, std::int64_t delta,
                         server::FrameSink& frames) {
  return change_config(data_root, which, frames, [delta](json::Value c) { return bump_counts(std::move(c), delta); });
}

Result<json::Value> reset(const std::filesystem::path& data_root, std::string_view which, std::string_view scope,
                          server::FrameSink& frames) {
  return change_config(data_root, which, frames, [scope](json::Value c) { return reset_counts(std::move(c), scope); });
}

}  // namespace

std::int64_t read_count(const json::Value& config, std::string_view key) {
  if (!config.is_object()) return 0;
  auto it = config.find(key);
  if (it == config.end()) return 0;
  if (it->is_number_unsigned()) {
    // Checked before the cast, because a value above kMax would not fit the signed type.
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(kMax) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

json::Value bump_counts(json::Value config, std::int64_t delta) {
  config = as_object(std::move(config));
  // Each count is clamped by itself, so the two can move by different amounts: stream 1 and
  // alltime 10 with -3 become 0 and 7.
  const std::int64_t stream = stepped(read_count(config, "stream"), delta);
  const std::int64_t alltime = stepped(read_count(config, "alltime"), delta);
  config["stream"] = stream;
  config["alltime"] = alltime;
  return config;
}

json::Value reset_counts(json::Value config, std::string_view scope) {
  config = as_object(std::move(config));
  // A count the reset leaves alone is still written back as a non-negative integer.
  const std::int64_t alltime = scope == "all" ? 0 : stepped(read_count(config, "alltime"), 0);
  config["stream"] = 0;
  config["alltime"] = alltime;
  return config;
}

Result<json::Value> counter_bump(const std::filesystem::path& data_root, std::int64_t delta,
                                 server::FrameSink& frames) {
  return bump(data_root, kCounterConfig, delta, frames);
}
Result<json::Value> chest_bump(const std::filesystem::path& data_root, std::int64_t delta, server::FrameSink& frames) {
  return bump(data_root, kChestConfig, delta, frames);
}
Result<json::Value> counter_reset(const std::filesystem::path& data_root, std::string_view scope,
                                  server::FrameSink& frames) {
  return reset(data_root, kCounterConfig, scope, frames);
}
Result<json::Value> chest_reset(const std::filesystem::path& data_root, std::string_view scope,
                                server::FrameSink& frames) {
  return reset(data_root, kChestConfig, scope, frames);
}
// alltime keeps its value here, but is still written back, as 0 if it was missing or negative.
Result<json::Value> reset_stream_counter(const std::filesystem::path& data_root, server::FrameSink& frames) {
  return reset(data_root, kCounterConfig, "stream", frames);
}

}  // namespace gc::games
