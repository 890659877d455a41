#include "alerts/profiles.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/tts_state.hpp"
#include "base/unicode.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

struct Item {
  const char* name;
  bool folder;
};
constexpr Item kItems[] = {{"imported", true}, {"gc-auth.json", false}, {"voices", true}};

fs::path profile_dir(const fs::path& data_root, const std::string& id) { return data_root / "profiles" / id; }
// Where the live items wait while a switch puts another profile in their place.
fs::path switch_aside_dir(const fs::path& data_root) { return data_root / "profiles" / ".switching"; }

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
void remove_any(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::int64_t unix_ns(const Clock& clock) { return clock.unix_ms() * 1000000; }

std::mutex obs_mutex;
std::function<void(app::AppState&)> obs_disconnect;

// Moves the live items aside; false when one could not be moved (those moved are put back).
Result<void> move_live_aside(const fs::path& data_root) {
  const fs::path aside = switch_aside_dir(data_root);
  remove_any(aside);
  std::error_code ec;
  fs::create_directories(aside, ec);
  if (ec) return fail("mkdir " + aside.string() + ": " + ec.message());
  for (const auto& item : kItems) {
    const fs::path live = data_root / item.name;
    if (!exists_no_follow(live)) continue;
    fs::rename(live, aside / item.name, ec);
    if (ec) return fail("move " + live.string() + ": " + ec.message());
  }
  return {};
}

void put_live_back(const fs::path& data_root) {
  const fs::path aside = switch_aside_dir(data_root);
  for (const auto& item : kItems) {
    const fs::path kept = aside / item.name;
    if (!exists_no_follow(kept)) continue;
    remove_any(data_root / item.name);
    std::error_code ec;
    fs::rename(kept, data_root / item.name, ec);
  }
  remove_any(aside);
}

// Waits until none of the given running flags is set.
bool wait_until_stopped(const std::vector<std::function<bool()>>& running, const StopWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  for (;;) {
    if (std::none_of(running.begin(), running.end(), [](const auto& r) { return r(); })) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(wait.step);
  }
}

}  // namespace

Result<void> copy_profile_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail("mkdir " + to.string() + ": " + ec.message());
  fs::directory_iterator it(from, ec);
  if (ec) return fail("read " + from.string() + ": " + ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail("read " + from.string() + ": " + ec.message());
    const fs::path source = it->path();
    const auto status = fs::symlink_status(source, ec);
    if (ec) return fail("copy " + source.string() + ": " + ec.message());
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      GC_TRY_VOID(copy_profile_tree(source, to / source.filename()));
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(source, to / source.filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) return fail("copy " + source.string() + ": " + ec.message());
    }
  }
  return {};
}

Result<void> snapshot_profile(const fs::path& data_root, const std::string& id) {
  const fs::path folder = profile_dir(data_root, id);
  for (const auto& item : kItems) {
    const fs::path live = data_root / item.name;
    const fs::path stored = folder / item.name;
    if (item.folder) {
      if (!is_folder(live)) continue;
      remove_any(stored);
      GC_TRY_VOID(copy_profile_tree(live, stored));
    } else {
      std::error_code ec;
      if (!fs::is_regular_file(fs::symlink_status(live, ec))) continue;
      fs::create_directories(folder, ec);
      fs::copy_file(live, stored, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(std::string("snapshot ") + item.name + ": " + ec.message());
    }
  }
  return {};
}

Result<std::string> create_profile(const fs::path& data_root, const std::string& name,
                                   const std::optional<std::string>& color, const Clock& clock) {
  const std::string trimmed = unicode::trim_white_space(name);
  if (trimmed.empty()) return fail("name the profile first");
  model::Profiles list = model::list_profiles(data_root);
  if (list.profiles.empty()) {
    const std::string first = model::new_profile_id(list, data_root, unix_ns(clock));
    GC_TRY_VOID(snapshot_profile(data_root, first));
    list.profiles.push_back({first, "Default", model::profile_color_for(0)});
    list.active = first;
  }
  const std::string id = model::new_profile_id(list, data_root, unix_ns(clock));
  const std::string badge = color ? *color : model::profile_color_for(list.profiles.size());
  const fs::path folder = profile_dir(data_root, id);
  std::error_code ec;
  fs::create_directories(folder / "imported" / "media", ec);
  fs::create_directories(folder / "voices", ec);
  list.profiles.push_back({id, trimmed, badge});
  GC_TRY_VOID(model::save_profiles(data_root, list, clock));
  return id;
}

Result<void> activate_profile(const fs::path& data_root, const std::string& id, const Clock& clock,
                              const TreeCopy& copy) {
  model::Profiles list = model::list_profiles(data_root);
  if (std::none_of(list.profiles.begin(), list.profiles.end(), [&](const model::Profile& p) { return p.id == id; }))
    return fail("unknown profile");
  if (list.active == id) return {};
  if (!list.active.empty()) GC_TRY_VOID(snapshot_profile(data_root, list.active));

  // Nothing live is lost whatever fails below: the live items wait aside until the new setup is complete.
  if (auto aside = move_live_aside(data_root); !aside) {
    put_live_back(data_root);
    return aside;
  }
  auto restore = [&]() -> Result<void> {
    const fs::path folder = profile_dir(data_root, id);
    for (const auto& item : kItems) {
      const fs::path live = data_root / item.name;
      const fs::path stored = folder / item.name;
      std::error_code ec;
      if (item.folder) {
        if (is_folder(stored))
          GC_TRY_VOID(copy(stored, live));
        else
          fs::create_directories(live, ec);
      } else if (fs::is_regular_file(fs::symlink_status(stored, ec))) {
        fs::copy_file(stored, live, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(std::string("restore ") + item.name + ": " + ec.message());
      }
    }
    list.active = id;
    return model::save_profiles(data_root, list, clock);
  }();
  if (!restore) {
    put_live_back(data_root);
    return restore;
  }
  remove_any(switch_aside_dir(data_root));
  return {};
}

Result<void> switch_profile(app::AppState& state, app::TtsState* tts, const std::string& id, const StopWait& wait,
                            const Clock& clock) {
  std::vector<std::function<bool()>> running = {
      [&] { return state.twitch_running_flag.is_running(); },
      [&] { return state.bot_running_flag.is_running(); },
      [&] { return state.spotify_running_flag.is_running(); },
  };
  state.twitch_stop_flag.store(true);
  state.bot_stop_flag.store(true);
  state.spotify_stop_flag.store(true);
  state.chat_feeds.stop_all();
  state.donation_feeds.stop_all();
  for (auto* registry : {&state.chat_feeds, &state.donation_feeds})
    running.push_back([registry] { return registry->any_running(); });
  if (tts) app::stop_tts_server(*tts);
  {
    std::function<void(app::AppState&)> disconnect;
    {
      std::lock_guard lock(obs_mutex);
      disconnect = obs_disconnect;
    }
    if (disconnect) disconnect(state);
  }
  if (!wait_until_stopped(running, wait)) return fail("the live connections did not stop in time — try again");
  return activate_profile(state.data_root, id, clock);
}

void set_obs_disconnect(std::function<void(app::AppState&)> disconnect) {
  std::lock_guard lock(obs_mutex);
  obs_disconnect = std::move(disconnect);
}

}  // namespace gc::alerts
