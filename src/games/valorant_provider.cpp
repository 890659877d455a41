/*
 * Runs the background loop that checks the local player's VALORANT rank and publishes each change
 * of state to a status file, a dashboard event and the overlay configuration. Settings are read
 * again every round, so a switch or a hand edit takes effect without a restart. Three flags steer
 * the loop: stop ends it, refresh cuts a wait short and forces a check, and running admits one
 * loop at a time. The last good snapshot is carried along so that offline and paused records still
 * show the last known rank. Whoever changes the settings must save them before raising refresh,
 * because the woken loop reads the file.
 */
#include "games/valorant_provider.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "alerts/overlay_config.hpp"
#include "app/dashboard_events.hpp"
#include "app/profile_lock.hpp"
#include "app/supervised_thread.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "base/settings_store.hpp"
#include "base/unicode.hpp"
#include "games/riot_local_api.hpp"
#include "games/valorant_rank.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"

namespace gc::games {
namespace {

constexpr std::int64_t kLiveInterval = 30'000;
constexpr std::int64_t kRetryInterval = 15'000;
// While paused the settings file is looked at again this often (a hand edit); the dashboard's switch wakes the loop
// at once through the refresh flag.
constexpr std::int64_t kPausedRound = 30'000;
// The longest single sleep on a clock other than the system's, and so the longest a raised flag
// goes unnoticed there.
constexpr std::int64_t kWaitStep = 250;
constexpr const char* kPausedNote = "Automatic local Riot updates are paused in Glowcast";
constexpr const char* kOverlayName = "valorant-rr";

std::filesystem::path settings_path(const std::filesystem::path& root) {
  return model::imported_dir(root) / "valorant-provider.json";
}
const Decodes& provider_settings_shape() {
  static const Decodes shape =
      object_shape({{"enabled", JsonKind::boolean}, {"region", JsonKind::text}, {"lockfile", JsonKind::text}});
  return shape;
}
std::filesystem::path status_path(const std::filesystem::path& root) {
  return model::imported_dir(root) / "valorant-provider-status.json";
}

// A missing file, a failed read and invalid JSON all give nothing; callers cannot tell them apart.
std::optional<json::Value> read_json_directly(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = json::json_from_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t unix_ms(const Clock& wall) { return std::max<std::int64_t>(wall.unix_ms(), 0); }

// The last good snapshot kept in the overlay configuration from an earlier run, when it is a usable one.
std::optional<json::Value> stored_snapshot(const std::filesystem::path& root) {
  // The dashboard merges into this same file, so its existence does not prove that it holds a
  // rank: a non-blank `player` and a non-negative integer `rr` are required.
  auto value = read_json_directly(alerts::overlays_dir(root) / (std::string(kOverlayName) + ".json"));
  if (!value || !value->is_object()) return std::nullopt;
  const auto player = value->find("player");
  if (player == value->end() || !player->is_string() || unicode::trim_white_space(player->get_ref<const std::string&>()).empty())
    return std::nullopt;
  const auto rr = value->find("rr");
  if (rr == value->end() || !rr->is_number_integer()) return std::nullopt;
  // Unsigned values skip the sign test; only a signed integer can be negative.
  if (!rr->is_number_unsigned() && rr->get<std::int64_t>() < 0) return std::nullopt;
  json::Value snapshot = sanitize_rank_snapshot(&*value);
  // A rating sanitising dropped (over 100 below Immortal) makes the record unusable, as before.
  if (snapshot["rr"] != *rr) return std::nullopt;
  return snapshot;
}

// The status members are written after sanitising, so they replace whatever the old snapshot said
// while its rank stays. A paused record is "offline" in `status` too; `providerStatus` tells the
// two apart.
json::Value marked(const std::optional<json::Value>& last_good, const char* provider_status, std::string note) {
  json::Value s = sanitize_rank_snapshot(last_good ? &*last_good : nullptr);
  s["status"] = "offline";
  s["provider"] = "glowcast";
  s["providerStatus"] = provider_status;
  s["source"] = kValorantSource;
  s["note"] = std::move(note);
  return s;
}

}  // namespace

ValorantProviderSettings read_valorant_provider_settings(const std::filesystem::path& data_root) {
  ValorantProviderSettings out;
  // The default path is set first and replaced only by a non-empty text. A region that is not one
  // of riot_region_to_shard's words leaves the shard unset.
  out.lockfile = default_riot_lockfile_path();
  const json::Value value =
      read_settings_value(settings_path(data_root), provider_settings_shape(), json::Value::object());
  if (auto e = value.find("enabled"); e != value.end() && e->is_boolean()) out.enabled = e->get<bool>();
  if (auto r = value.find("region"); r != value.end() && r->is_string())
    out.shard = riot_region_to_shard(r->get_ref<const std::string&>());
  if (auto l = value.find("lockfile"); l != value.end() && l->is_string() && !l->get_ref<const std::string&>().empty())
    out.lockfile = std::filesystem::path(l->get_ref<const std::string&>());
  return out;
}

// The monotonic clock in milliseconds.
std::int64_t steady_ms(const Clock& clock) { return static_cast<std::int64_t>(clock.steady_ms()); }

// Returns at the deadline or as soon as stop or refresh is raised. It leaves refresh set, so the
// loop can still see why it woke.
void wait_for_valorant_tick(const app::Flag& stop, const app::Flag& refresh, std::int64_t ms, const Clock& clock) {
  if (&clock == &system_clock()) {
    // Asleep until the deadline or a flag: no Riot Client to ask costs no wake-ups between the retries.
    (void)stop.wait_for_either(refresh, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)));
    return;
  }
  // A test's clock moves only as the loop sleeps on it.
  const std::int64_t end = steady_ms(clock) + std::max<std::int64_t>(ms, 0);
  for (;;) {
    const std::int64_t now = steady_ms(clock);
    if (now >= end || stop.load() || refresh.load()) return;
    // Sleeps in slices so that the flags are looked at in between: a wait of 600 ms becomes 250,
    // 250 and 100.
    clock.sleep_for(std::chrono::milliseconds(std::min(end - now, kWaitStep)));
  }
}

void write_valorant_provider_status(const std::filesystem::path& data_root, const json::Value& snapshot,
                                    const Clock& wall, server::FrameSink& frames) {
  const auto ps = snapshot.is_object() ? snapshot.find("providerStatus") : snapshot.end();
  const bool paused = snapshot.is_object() && ps != snapshot.end() && ps->is_string() && *ps == "paused";
  // The bookkeeping members go into a copy; the caller's snapshot stays as it was.
  json::Value status = snapshot;
  if (status.is_object()) {
    status["provider"] = "glowcast";
    status["enabled"] = !paused;
    status["statusCheckedAt"] = unix_ms(wall);
  }
  {
    // The provider runs on through profile switches: its status goes whole into one profile.
    auto profile = app::profile_lock().shared();
    (void)write_settings_atomic(status_path(data_root), json::write_json_pretty(status),
                                model::decodes_as_valorant_snapshot, wall);
  }
  (void)app::emit_dashboard_event("valorant-provider", status);
  // A pause reaches the status file and the dashboard only; the overlay configuration keeps its
  // last contents and nothing is pushed.
  if (paused) return;

  // The dashboard merges into the same configuration: one read-modify-write at a time keeps both changes.
  auto held = alerts::lock_overlay_config(kOverlayName);
  // Starts from the stored configuration so that members the status does not have survive the
  // merge. `enabled` and `statusCheckedAt` describe the provider and are kept out of it.
  json::Value config = alerts::get_overlay_config(data_root, kOverlayName);
  if (!config.is_object()) config = json::Value::object();
  if (status.is_object())
    for (const auto& [key, value] : status.items())
      if (key != "enabled" && key != "statusCheckedAt") config[key] = value;
  // The push follows a successful save and happens while the lock is still held, so this
  // function's pushes go out in the order of its writes.
  if (alerts::write_overlay_config(data_root, kOverlayName, config, wall))
    alerts::push_overlay_config(kOverlayName, config, frames);
}

void valorant_provider_loop(const std::filesystem::path& data_root, ValorantProviderFlags flags,
                            const ValorantCheck& check, const Clock& wall, server::FrameSink& frames) {
  // A second loop leaves at once without touching the running flag, which belongs to the first.
  if (!flags.running.try_start()) return;
  std::optional<json::Value> last_good = stored_snapshot(data_root);
  // Starting as unknown makes the first round count as a change, whichever way the switch stands.
  enum class Enabled { unknown, enabled, paused } previous = Enabled::unknown;
  std::int64_t deadline = steady_ms(wall);
  // What the loop wrote last: nothing, live, paused, or offline with its note.
  std::optional<std::string> last_offline_note;

  while (!flags.stop.load()) {
    const ValorantProviderSettings settings = read_valorant_provider_settings(data_root);
    // Reads and clears the request in one step, so one raised during the check below stays set and
    // cuts the next wait short.
    const bool refresh = flags.refresh.exchange(false);

    if (!settings.enabled) {
      // Written only on entering the pause; later paused rounds just read the settings again.
      if (previous != Enabled::paused) {
        json::Value paused = marked(last_good, "paused", kPausedNote);
        paused["enabled"] = false;
        write_valorant_provider_status(data_root, paused, wall, frames);
        last_offline_note.reset();
      }
      previous = Enabled::paused;
      wait_for_valorant_tick(flags.stop, flags.refresh, kPausedRound, wall);
      continue;
    }
    // After a pause, or at start-up, the deadline moves to now, so a check follows immediately.
    if (previous != Enabled::enabled) deadline = steady_ms(wall);
    previous = Enabled::enabled;

    if (refresh || steady_ms(wall) >= deadline) {
      auto result = check(settings);
      if (result) {
        last_good = *result;
        write_valorant_provider_status(data_root, *result, wall, frames);
        // Forgetting the note lets the next failure be written even when its text equals the one
        // before this success.
        last_offline_note.reset();
        // Counted from the end of the check: one that took 4 s is followed by the next about 34 s
        // after it began.
        deadline = steady_ms(wall) + kLiveInterval;
      } else {
        std::string note = clean_display_text(result.error().message, 180);
        // The same failure repeated is not written again, so a closed Riot Client does not cause a
        // file write and a push every 15 s. The times in the stored record then stay those of the
        // first such failure.
        if (last_offline_note != note) {
          json::Value offline = marked(last_good, "offline", note);
          offline["checkedAt"] = unix_ms(wall);
          write_valorant_provider_status(data_root, offline, wall, frames);
          last_offline_note = std::move(note);
        }
        deadline = steady_ms(wall) + kRetryInterval;
      }
    }
    const std::int64_t left = std::max<std::int64_t>(deadline - steady_ms(wall), 0);
    wait_for_valorant_tick(flags.stop, flags.refresh, left, wall);
  }
  // Lets a later start run the loop again.
  flags.running.clear();
}

void start_valorant_provider(GamesState& state) {
  ValorantProviderFlags flags{state.valorant_stop_flag, state.valorant_refresh_flag, state.valorant_running_flag};
  // The root and the flags are captured by value, since the detached thread may outlive this call.
  auto thread = app::spawn_supervised("valorant-provider", [root = state.data_root, flags] {
    // Both clients live as long as the thread: the local one holds the certificate pin.
    auto local = std::make_shared<RiotLocalClient>(make_riot_local_client());
    const http::Client remote = make_riot_remote_client();
    // The check may hold `remote` by reference because the loop runs inside this lambda and
    // returns before the client is destroyed.
    valorant_provider_loop(
        root, flags,
        [local, &remote](const ValorantProviderSettings& s) { return fetch_valorant_mmr(*local, remote, s.shard, s.lockfile); });
  });
  if (thread) thread->detach();
}

json::Value valorant_provider_status(const std::filesystem::path& data_root) {
  if (auto stored = read_settings_json(status_path(data_root))) {
    // The page reads its members as they are typed: a snapshot of other types answers the starting status.
    if (model::decodes_as_valorant_snapshot(json::write_json_compact(*stored))) return std::move(*stored);
    note_unreadable_settings(status_path(data_root), "a value of the wrong type");
  }
  // The starting status still has to show the switch correctly, so it is read from the settings; a
  // missing or mistyped member counts as on.
  bool enabled = true;
  if (auto settings = read_settings_json(settings_path(data_root)); settings && settings->is_object())
    if (auto e = settings->find("enabled"); e != settings->end() && e->is_boolean()) enabled = e->get<bool>();
  json::Value out = json::Value::object();
  out["t"] = "valorant_rr";
  out["provider"] = "glowcast";
  out["providerStatus"] = "starting";
  out["status"] = "updating";
  out["enabled"] = enabled;
  out["source"] = kValorantSource;
  out["note"] = "Checking for the local Riot Client";
  out["updatedAt"] = 0;
  return out;
}

Result<void> valorant_provider_set_enabled(const std::filesystem::path& data_root, app::Flag refresh, bool enabled,
                                           const Clock& wall) {
  // Begins with the stored settings so that `region` and `lockfile` survive the switch. A value
  // that is missing or not an object is replaced by an empty one.
  json::Value settings = read_settings_json(settings_path(data_root)).value_or(json::Value::object());
  if (!settings.is_object()) settings = json::Value::object();
  settings["enabled"] = enabled;
  if (auto saved = write_settings_atomic(settings_path(data_root), json::write_json_pretty(settings),
                                        provider_settings_shape(), wall);
      !saved)
    return fail("write Valorant provider settings: " + saved.error().message);
  // Raised only after the save succeeded. It ends the loop's current wait, so the new setting
  // applies without waiting out the 30 s pause round.
  refresh.store(true);
  return {};
}

}  // namespace gc::games
