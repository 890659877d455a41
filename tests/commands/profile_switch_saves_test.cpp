// Profile switches in a loop while saves keep arriving from every side: markers and counter bumps through the
// hub's POST /action, a bot worker saving quotes, pack imports on the picker lane. Every save that was
// acknowledged must be in exactly the profile that was live while it ran, and no switch may fail.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alerts/alerts_test_support.hpp"
#include "alerts/hub_hooks.hpp"
#include "alerts/overlay_config.hpp"
#include "alerts/profiles.hpp"
#include "app/profile_lock.hpp"
#include "automation/action_requests.hpp"
#include "automation/markers.hpp"
#include "bot/quotes.hpp"
#include "common/loopback_conn.hpp"
#include "common/temp_dir.hpp"
#include "commands/command_table.hpp"
#include "fake_host.hpp"
#include "games/counters.hpp"
#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace gc::commands {
namespace {

namespace fs = std::filesystem;
using alerts::testing::write_text;

// Dialogs that answer every open with the same file (the pack the streamer picks again and again).
class SamePick final : public alerts::FileDialogs {
 public:
  std::atomic<int> next{0};
  fs::path folder;
  Result<std::optional<fs::path>> open(const std::string&, const alerts::FileFilter&) override {
    return std::optional<fs::path>(folder / ("look" + std::to_string(next.load()) + ".gcpack"));
  }
  Result<std::optional<fs::path>> save(const std::string&, const alerts::FileFilter&, const std::string&) override {
    return std::optional<fs::path>();
  }
};

std::string post_action(std::uint16_t port, const std::string& body) {
  test::Conn conn(port);
  if (!conn.connected()) return "no connection";
  conn.send("POST /action HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return conn.read_all();
}

// One acknowledged save and the switches that can have run around it: the epochs of the profile lock read before it
// was asked and after it was answered.
struct Acked {
  std::string what;
  std::uint64_t before;
  std::uint64_t after;
};

struct Ledger {
  std::mutex mutex;
  std::vector<Acked> acked;
  void add(std::string what, std::uint64_t before) {
    const std::uint64_t after = app::profile_lock().epoch();
    std::lock_guard lock(mutex);
    acked.push_back({std::move(what), before, after});
  }
};

TEST(ProfileSwitchSaves, every_acknowledged_save_is_in_the_profile_it_was_made_in) {
  test::TempDir root("gc-switch-saves");
  testing::FakeHost host(root.path());
  app::AppState& state = host.state;
  auto a = alerts::create_profile(root.path(), "Ann", std::nullopt);
  ASSERT_TRUE(a) << a.error().message;
  const auto listed = model::list_profiles(root.path());
  const std::string ann = listed.active;
  const std::string bo = *a;
  auto picks = std::make_shared<SamePick>();
  picks->folder = root / "packs";
  host.dialogs = picks;

  server::CollectingFrameSink frames;
  alerts::install_action_handler(state, {}, automation::automation_request_performer(state, frames), frames);
  server::ServerOptions options;
  options.data_root = root.path();
  options.port = 0;
  options.routes.hub = &server::process_hub();
  auto bound = server::OverlayServer::bind(std::move(options));
  ASSERT_TRUE(bound) << bound.error().message;
  std::unique_ptr<server::OverlayServer> hub = std::move(*bound);
  std::thread hub_thread([&] { (void)hub->run(); });
  const std::uint16_t port = hub->port();

  Dispatcher dispatcher(build_command_table(), host);
  // Which profile was live at each epoch of the lock: the switcher writes it down after each switch.
  std::mutex live_mutex;
  std::map<std::uint64_t, std::string> live_at{{app::profile_lock().epoch(), ann}};
  std::atomic<bool> done{false};
  Ledger markers, bumps, quotes, imports;
  std::atomic<int> refused_picks{0};

  // The bot: saves quotes until a switch stops it; the switcher starts it again, as the streamer reconnects.
  std::vector<std::thread> bots;
  std::atomic<int> quote_number{0};
  auto start_bot = [&] {
    state.bot_stop_flag.store(false);
    ASSERT_TRUE(state.bot_running_flag.try_start());
    bots.emplace_back([&, stop = state.bot_stop_flag, running = state.bot_running_flag]() mutable {
      while (!stop.load()) {
        const std::uint64_t before = app::profile_lock().epoch();
        const fs::path path = root / "imported" / "quotes.json";
        bot::QuoteList list = bot::load_quotes(path);
        const std::string quote = "q" + std::to_string(quote_number++);
        list.quotes.push_back(quote);
        bot::save_quotes(list, path);
        quotes.add(quote, before);
      }
      running.clear();
    });
  };
  start_bot();

  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; !done; ++i) {
        const std::string label = "m" + std::to_string(t) + "-" + std::to_string(i);
        const std::uint64_t before = app::profile_lock().epoch();
        const std::string answer = post_action(port, R"({"type":"marker","label":")" + label + R"("})");
        if (answer.ends_with(R"({"ok":true})")) markers.add(label, before);
      }
    });
  posters.emplace_back([&] {
    while (!done) {
      const std::uint64_t before = app::profile_lock().epoch();
      const std::string answer = post_action(port, R"({"type":"counter","op":"+1"})");
      if (answer.ends_with(R"({"ok":true})")) bumps.add("+1", before);
    }
  });
  posters.emplace_back([&] {
    for (int i = 0; !done; ++i) {
      const std::string name = "look" + std::to_string(i);
      write_text(picks->folder / (name + ".gcpack"),
                 R"({"format":"gcpack","pack_version":1,"name":")" + name +
                     R"(","created":"1","app_version":"v","overlays":{")" + name + R"(":{"n":)" + std::to_string(i) +
                     R"(}},"assets":[]})");
      picks->next = i;
      const std::uint64_t before = app::profile_lock().epoch();
      const Answer answer = testing::call_and_wait(dispatcher, "import_pack", json::Value::object());
      if (answer.ok) imports.add(name, before);
      else if (answer.error == app::kProfileSwitchedText)
        ++refused_picks;
      else
        ADD_FAILURE() << answer.error;
    }
  });

  std::vector<std::string> failed_switches;
  for (int round = 0; round < 40; ++round) {
    const std::string to = round % 2 == 0 ? bo : ann;
    const Answer answer =
        testing::call_and_wait(dispatcher, "switch_profile", json::Value{{"id", to}});
    if (!answer.ok) failed_switches.push_back(answer.error);
    {
      std::lock_guard lock(live_mutex);
      live_at[app::profile_lock().epoch()] = to;
    }
    start_bot();
  }
  done = true;
  for (auto& t : posters) t.join();
  state.bot_stop_flag.store(true);
  for (auto& t : bots) t.join();
  hub->stop();
  hub_thread.join();
  server::set_action_handler({});
  dispatcher.shutdown();

  EXPECT_TRUE(failed_switches.empty()) << failed_switches.front();
  ASSERT_EQ(live_at.size(), 41u) << "every switch changes the profile once";
  // Where each profile's files are now: the live one in the data root, the other in its profile folder.
  const std::string live_now = model::list_profiles(root.path()).active;
  const auto folder_of = [&](const std::string& id) { return id == live_now ? root.path() : root / "profiles" / id; };
  const auto profiles_between = [&](const Acked& s) {
    std::set<std::string> ids;
    for (auto it = live_at.begin(); it != live_at.end(); ++it) {
      auto next = std::next(it);
      const std::uint64_t last = next == live_at.end() ? ~0ull : next->first - 1;
      if (it->first <= s.after && last >= s.before) ids.insert(it->second);
    }
    return ids;
  };

  std::map<std::string, std::set<std::string>> found;  // save -> profiles that hold it
  for (const std::string& id : {ann, bo}) {
    for (const auto& m : automation::get_markers(folder_of(id)))
      if (m.is_object() && m.contains("label")) found["marker " + m["label"].get<std::string>()].insert(id);
    for (const auto& q : bot::load_quotes(folder_of(id) / "imported" / "quotes.json").quotes)
      found["quote " + q].insert(id);
    for (const auto& entry : imports.acked)
      if (alerts::get_overlay_config(folder_of(id), entry.what).is_object() &&
          alerts::get_overlay_config(folder_of(id), entry.what).contains("n"))
        found["import " + entry.what].insert(id);
  }
  const auto check = [&](const char* kind, const Ledger& ledger) {
    for (const auto& s : ledger.acked) {
      const auto& holders = found[std::string(kind) + " " + s.what];
      ASSERT_EQ(holders.size(), 1u) << kind << " " << s.what << " is in " << holders.size() << " profiles";
      EXPECT_TRUE(profiles_between(s).contains(*holders.begin())) << kind << " " << s.what << " landed elsewhere";
    }
  };
  check("marker", markers);
  check("quote", quotes);
  check("import", imports);
  EXPECT_GT(markers.acked.size(), 40u);
  EXPECT_FALSE(quotes.acked.empty());
  EXPECT_FALSE(imports.acked.empty());

  // Counter bumps carry no name: each profile holds at least the bumps made wholly in it and at most those plus
  // the ones that overlapped a switch.
  std::int64_t total = 0;
  for (const std::string& id : {ann, bo}) {
    std::size_t surely = 0, maybe = 0;
    for (const auto& s : bumps.acked) {
      const auto ids = profiles_between(s);
      if (ids == std::set<std::string>{id}) ++surely;
      else if (ids.contains(id)) ++maybe;
    }
    const std::int64_t count = games::read_count(alerts::get_overlay_config(folder_of(id), "counter"), "alltime");
    EXPECT_GE(count, static_cast<std::int64_t>(surely)) << id;
    EXPECT_LE(count, static_cast<std::int64_t>(surely + maybe)) << id;
    total += count;
  }
  EXPECT_EQ(total, static_cast<std::int64_t>(bumps.acked.size()));
}

// The streamer opens the pack picker, switches profile meanwhile, then picks: the pack must not land in the profile
// that is live now, nor in the one that was.
TEST(ProfileSwitchSaves, a_picker_whose_dialog_was_open_across_a_switch_does_nothing) {
  test::TempDir root("gc-switch-picker");
  testing::FakeHost host(root.path());
  auto bo = alerts::create_profile(root.path(), "Bo", std::nullopt);
  ASSERT_TRUE(bo) << bo.error().message;
  const std::string ann = model::list_profiles(root.path()).active;
  write_text(root / "look.gcpack",
             R"({"format":"gcpack","pack_version":1,"name":"look","created":"1","app_version":"v",)"
             R"("overlays":{"look":{"n":1}},"assets":[]})");
  struct HeldOpen final : alerts::FileDialogs {
    fs::path pick;
    std::promise<void> opened;
    std::shared_future<void> go;
    Result<std::optional<fs::path>> open(const std::string&, const alerts::FileFilter&) override {
      opened.set_value();
      go.wait();
      return std::optional<fs::path>(pick);
    }
    Result<std::optional<fs::path>> save(const std::string&, const alerts::FileFilter&, const std::string&) override {
      return std::optional<fs::path>();
    }
  };
  auto dialogs = std::make_shared<HeldOpen>();
  std::promise<void> go;
  dialogs->pick = root / "look.gcpack";
  dialogs->go = go.get_future().share();
  host.dialogs = dialogs;
  Dispatcher dispatcher(build_command_table(), host);

  auto import = testing::start_call(dispatcher, "import_pack", json::Value::object());
  dialogs->opened.get_future().wait();
  const Answer switched = testing::call_and_wait(dispatcher, "switch_profile", json::Value{{"id", *bo}});
  ASSERT_TRUE(switched.ok) << switched.error;
  go.set_value();
  const Answer answer = testing::await(import);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, app::kProfileSwitchedText);
  EXPECT_FALSE(alerts::get_overlay_config(root.path(), "look").contains("n"));
  EXPECT_FALSE(alerts::get_overlay_config(root / "profiles" / ann, "look").contains("n"));

  // Picked again, with no switch in between, it is imported.
  auto fresh = std::make_shared<HeldOpen>();
  fresh->pick = root / "look.gcpack";
  std::promise<void> now;
  now.set_value();
  fresh->go = now.get_future().share();
  host.dialogs = fresh;
  const Answer again = testing::call_and_wait(dispatcher, "import_pack", json::Value::object());
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(alerts::get_overlay_config(root.path(), "look").contains("n"));
}

}  // namespace
}  // namespace gc::commands
