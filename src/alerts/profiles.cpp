#include "alerts/profiles.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "alerts/alert_commands.hpp"
#include "alerts/frames.hpp"
#include "app/profile_lock.hpp"
#include "app/tts_state.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

struct Item {
  const char* name;
  bool folder;
};
constexpr Item kItems[] = {{"imported", true}, {"gc-auth.json", false}, {"voices", true}};

fs::path profiles_dir(const fs::path& data_root) { return data_root / "profiles"; }
fs::path profile_dir(const fs::path& data_root, const std::string& id) { return profiles_dir(data_root) / id; }

// The switch's journal and its waiting room. Inside the waiting room: `store` (the active profile's new stored
// copy), `live` (the chosen profile's setup, to become live), `old` (the active profile's previous stored copy)
// and `retired` (the previous live items).
fs::path journal_path(const fs::path& data_root) { return profiles_dir(data_root) / ".switch"; }
fs::path staging_dir(const fs::path& data_root) { return profiles_dir(data_root) / ".switching"; }

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}
Result<void> remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail("switch profiles: remove " + p.string() + ": " + ec.message());
  return {};
}

std::int64_t unix_ns(const Clock& clock) { return clock.unix_ms() * 1000000; }

void reach(const SwitchProbe& probe, std::string_view point) {
  if (probe) probe(point);
}

// One rename of the sequence: what it moves where.
struct Move {
  std::string step;  // the name the journal gives it
  fs::path from;
  fs::path to;
};

// The renames of a switch from `from` (may be empty) to `to`, in order: the stored copy of `from` is swapped for
// the new one first, so the live setup is retired only once it is safe in the profile's folder.
std::vector<Move> switch_moves(const fs::path& data_root, const std::string& from) {
  const fs::path staging = staging_dir(data_root);
  std::vector<Move> moves;
  if (!from.empty()) {
    moves.push_back({"keep old copy", profile_dir(data_root, from), staging / "old"});
    moves.push_back({"store", staging / "store", profile_dir(data_root, from)});
  }
  for (const auto& item : kItems) {
    moves.push_back({std::string("retire ") + item.name, data_root / item.name, staging / "retired" / item.name});
    moves.push_back({std::string("install ") + item.name, staging / "live" / item.name, data_root / item.name});
  }
  return moves;
}

Result<void> write_journal(const fs::path& data_root, const std::string& from, const std::string& to,
                           const std::string& step, const SwitchProbe& probe) {
  const json::Value journal{{"from", from}, {"step", step}, {"to", to}};
  if (auto written = write_file_atomic(journal_path(data_root), json::write_json_pretty(journal)); !written)
    return fail("switch profiles: " + written.error().message);
  reach(probe, "journal " + step);
  return {};
}

// Runs one rename again or for the first time: the journal named it before it ran, so either it has not happened
// (its source is there) or it has (its source is gone). A destination in the way is what a start-up made before
// the switch was completed (an empty folder): the renamed item replaces it.
Result<void> run_move(const Move& move, const SwitchProbe& probe) {
  if (!exists_no_follow(move.from)) return {};
  if (exists_no_follow(move.to)) GC_TRY_VOID(remove_tree(move.to));
  std::error_code ec;
  fs::create_directories(move.to.parent_path(), ec);
  fs::rename(move.from, move.to, ec);
  if (ec) return fail("switch profiles: move " + move.from.string() + ": " + ec.message());
  reach(probe, move.step);
  return {};
}

// From the renames on: every step to the end, starting with the one the journal names.
Result<void> roll_forward(const fs::path& data_root, const std::string& from, const std::string& to,
                          const std::string& step, const Clock& clock, const SwitchProbe& probe) {
  const std::vector<Move> moves = switch_moves(data_root, from);
  auto at = std::find_if(moves.begin(), moves.end(), [&](const Move& m) { return m.step == step; });
  if (at != moves.end() || step == "renames") {
    if (step == "renames") at = moves.begin();
    for (; at != moves.end(); ++at) {
      GC_TRY_VOID(write_journal(data_root, from, to, at->step, probe));
      GC_TRY_VOID(run_move(*at, probe));
    }
    GC_TRY_VOID(write_journal(data_root, from, to, "activate", probe));
  } else if (step != "activate" && step != "clean up") {
    return fail("switch profiles: the journal names an unknown step: " + step);
  }
  if (step != "clean up") {
    model::Profiles list = model::list_profiles(data_root);
    list.active = to;
    GC_TRY_VOID(model::save_profiles(data_root, list, clock));
    reach(probe, "activated");
    GC_TRY_VOID(write_journal(data_root, from, to, "clean up", probe));
  }
  GC_TRY_VOID(remove_tree(staging_dir(data_root)));
  reach(probe, "cleaned");
  std::error_code ec;
  fs::remove(journal_path(data_root), ec);
  if (ec) return fail("switch profiles: " + ec.message());
  return {};
}

// Undoes a switch that was still copying: nothing live or stored was touched yet.
Result<void> roll_back(const fs::path& data_root) {
  GC_TRY_VOID(remove_tree(staging_dir(data_root)));
  std::error_code ec;
  fs::remove(journal_path(data_root), ec);
  if (ec) return fail("switch profiles: " + ec.message());
  return {};
}

// copy_profile_tree, telling `on_file` about every file it copied.
Result<void> copy_tree_reporting(const fs::path& from, const fs::path& to, const SwitchProbe& on_file) {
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
    // A save's or a voice clone's temporary is no part of a setup (and start-up removes it from the live one).
    if (is_temporary_name(source.filename().string())) continue;
    if (fs::is_directory(status)) {
      GC_TRY_VOID(copy_tree_reporting(source, to / source.filename(), on_file));
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(source, to / source.filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) return fail("copy " + source.string() + ": " + ec.message());
      reach(on_file, "copied " + source.filename().string());
    }
  }
  return {};
}

// The copy a switch uses: the caller's, else copy_profile_tree with every file reported to the probe.
TreeCopy switch_copy(const TreeCopy& copy, const SwitchProbe& probe) {
  if (copy) return copy;
  return [probe](const fs::path& from, const fs::path& to) { return copy_tree_reporting(from, to, probe); };
}

Result<void> copy_file_item(const fs::path& from, const fs::path& to, const char* name) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(std::string("snapshot ") + name + ": " + ec.message());
  return {};
}

// The copying phase: everything the renames will need, made while nothing live is touched.
Result<void> stage_switch(const fs::path& data_root, const std::string& from, const std::string& to,
                          const TreeCopy& copy, const SwitchProbe& probe) {
  const fs::path staging = staging_dir(data_root);
  if (!from.empty()) {
    // The active profile's new stored copy: its live items, and its stored ones where nothing is live.
    const fs::path stored = profile_dir(data_root, from);
    for (const auto& item : kItems) {
      fs::path source = data_root / item.name;
      if (item.folder ? !is_folder(source) : !is_file(source)) source = stored / item.name;
      const fs::path target = staging / "store" / item.name;
      if (item.folder && is_folder(source)) {
        GC_TRY_VOID(copy(source, target));
      } else if (!item.folder && is_file(source)) {
        GC_TRY_VOID(copy_file_item(source, target, item.name));
        reach(probe, std::string("copied ") + item.name);
      }
    }
    std::error_code ec;
    fs::create_directories(staging / "store", ec);
    if (ec) return fail("mkdir " + (staging / "store").string() + ": " + ec.message());
  }
  // The chosen profile's setup: its stored items; a missing folder becomes an empty one, a missing sign-in none.
  const fs::path chosen = profile_dir(data_root, to);
  for (const auto& item : kItems) {
    const fs::path source = chosen / item.name;
    const fs::path target = staging / "live" / item.name;
    std::error_code ec;
    if (item.folder) {
      if (is_folder(source)) {
        GC_TRY_VOID(copy(source, target));
      } else {
        fs::create_directories(target, ec);
        if (ec) return fail("mkdir " + target.string() + ": " + ec.message());
      }
    } else if (is_file(source)) {
      fs::create_directories(target.parent_path(), ec);
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(std::string("restore ") + item.name + ": " + ec.message());
      reach(probe, std::string("copied ") + item.name);
    }
  }
  return {};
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

bool is_plain_profile_id(std::string_view id) {
  return !id.empty() && !id.starts_with('.') && id.find('/') == std::string_view::npos &&
         id.find('\\') == std::string_view::npos && id.find("..") == std::string_view::npos &&
         std::none_of(id.begin(), id.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u < 0x20 || u == 0x7F;
         });
}

Result<void> copy_profile_tree(const fs::path& from, const fs::path& to) { return copy_tree_reporting(from, to, {}); }

Result<void> snapshot_profile(const fs::path& data_root, const std::string& id) {
  if (!is_plain_profile_id(id)) return fail("profile id is not a plain name: " + id);
  const fs::path folder = profile_dir(data_root, id);
  for (const auto& item : kItems) {
    const fs::path live = data_root / item.name;
    const fs::path stored = folder / item.name;
    if (item.folder) {
      if (!is_folder(live)) continue;
      std::error_code ec;
      fs::remove_all(stored, ec);
      GC_TRY_VOID(copy_profile_tree(live, stored));
    } else {
      if (!is_file(live)) continue;
      GC_TRY_VOID(copy_file_item(live, stored, item.name));
    }
  }
  return {};
}

Result<std::string> create_profile(const fs::path& data_root, const std::string& name,
                                   const std::optional<std::string>& color, const Clock& clock) {
  const std::string trimmed = unicode::trim_white_space(name);
  if (trimmed.empty()) return fail("name the profile first");
  // The first profile's snapshot reads the live setup whole, never a save half done.
  auto reading = app::profile_lock().shared();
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

Result<void> complete_profile_switch(const fs::path& data_root, const Clock& clock, const SwitchProbe& probe) {
  const fs::path journal = journal_path(data_root);
  if (!exists_no_follow(journal)) {
    const fs::path staging = staging_dir(data_root);
    if (!exists_no_follow(staging)) return {};
    // No journal of ours: an older version's switch was cut short, and this may be the only copy of a setup.
    const fs::path kept = profiles_dir(data_root) / (".switching-kept-" + std::to_string(clock.unix_ms()));
    std::error_code ec;
    fs::rename(staging, kept, ec);
    if (ec) return fail("switch profiles: " + ec.message());
    return {};
  }
  auto text = read_file(journal);
  if (!text) return fail("switch profiles: " + text.error().message);
  auto value = json::json_from_text(*text);
  const auto member = [&](const char* key) -> std::string {
    if (!value || !value->is_object()) return {};
    auto it = value->find(key);
    return it != value->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string from = member("from");
  const std::string to = member("to");
  const std::string step = member("step");
  if (!is_plain_profile_id(to) || (!from.empty() && !is_plain_profile_id(from)))
    return fail("switch profiles: the journal names a profile id that is not a plain name");
  if (step == "copy") return roll_back(data_root);
  return roll_forward(data_root, from, to, step, clock, probe);
}

Result<void> activate_profile(const fs::path& data_root, const std::string& id, const Clock& clock,
                              const TreeCopy& copy, const SwitchProbe& probe) {
  GC_TRY_VOID(complete_profile_switch(data_root, clock));
  model::Profiles list = model::list_profiles(data_root);
  if (std::none_of(list.profiles.begin(), list.profiles.end(), [&](const model::Profile& p) { return p.id == id; }))
    return fail("unknown profile");
  if (!is_plain_profile_id(id)) return fail("profile id is not a plain name: " + id);
  if (list.active == id) return {};
  const std::string from = list.active;
  if (!from.empty() && !is_plain_profile_id(from)) return fail("profile id is not a plain name: " + from);

  GC_TRY_VOID(write_journal(data_root, from, id, "copy", probe));
  GC_TRY_VOID(remove_tree(staging_dir(data_root)));
  if (auto staged = stage_switch(data_root, from, id, switch_copy(copy, probe), probe); !staged) {
    (void)roll_back(data_root);
    return staged;
  }
  // From here on the switch only goes forward: a kill is finished by the next start-up.
  return roll_forward(data_root, from, id, "renames", clock, probe);
}

Result<void> switch_profile(const LiveWork& live, const std::filesystem::path& data_root, const std::string& id,
                            const StopWait& wait, const Clock& clock, server::FrameSink& frames) {
  std::vector<std::function<bool()>> running;
  for (const auto& [stop, flag] : live.workers) running.push_back([flag] { return flag.is_running(); });
  for (const auto& [stop, flag] : live.workers) {
    app::Flag raised = stop;
    raised.store(true);
  }
  for (auto* registry : live.feeds) registry->stop_all();
  for (auto* registry : live.feeds) running.push_back([registry] { return registry->any_running(); });
  if (live.tts) app::stop_tts_server(*live.tts);
  if (live.drop_obs) live.drop_obs();
  if (!wait_until_stopped(running, wait)) return fail("the live connections did not stop in time — try again");
  // Saves in flight (the hub's action requests, pickers back from their dialogs, hotkeys) end first; new ones wait
  // until the folders are in place, so none of them lands half in one profile and half in the other.
  auto held = app::profile_lock().exclusive_for(wait.limit);
  if (!held) return fail("a save of the live profile did not finish in time — try again");
  const model::Profiles list = model::list_profiles(data_root);
  const bool known = std::any_of(list.profiles.begin(), list.profiles.end(),
                                 [&](const model::Profile& p) { return p.id == id; });
  if (known && list.active != id) held->mark_switched();
  GC_TRY_VOID(activate_profile(data_root, id, clock));
  // Open overlays still hold the previous profile's designs.
  publish_frame(frames, reload_alerts_frame());
  return {};
}

}  // namespace gc::alerts
