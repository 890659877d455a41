// The shell as start-up builds it (context thread, embedded pages, real backends) with a test command handler.
// The e2e tests drive it. Lines on standard output:
//   READY <backend>        setup ran
//   CALL <name>            an application command reached the handler
//   REPORT <json>          the test page's findings
//   glowcast dashboard: <address>   (browser backend)
//
//   gc_shell_demo [--page <embedded page and query>] [--backend native|browser]
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard_events.hpp"
#include "context/context.hpp"
#include "platform/shell/file_dialogs.hpp"
#include "platform/shell/shell.hpp"
#include "ui/chat_popout.hpp"
#include <cstdlib>

#include "platform/shell/asset_grants.hpp"
#include "ui/dashboard_assets.hpp"

namespace gc::shell_demo {
std::span<const platform::shell::AssetEntry> demo_page_files();
}

namespace {

using namespace gc;
using namespace gc::platform::shell;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<std::thread> g_workers;

bool handle(Invocation inv) {
  const std::string& name = inv.name;
  if (name == "app_version" || name == "echo" || name == "fail" || name == "start_worker" || name == "report" ||
      name == "open_chat_popout" || name == "restart" || name == "pick")
    say("CALL " + name);
  if (name == "app_version") {
    // Answered from a worker, after reports the page shows: both reach the page in the order sent.
    Shell* app = inv.app;
    g_workers.emplace_back([app, reply = inv.reply]() mutable {
      for (int n = 1; n <= 5; ++n)
        (void)app::emit_dashboard_event("listener",
                                        json::Value{{"kind", "status"}, {"text", "worker report " + std::to_string(n)}});
      reply.resolve(json::Value(app->context().package_info.version.to_string()));
    });
  } else if (name == "echo") {
    inv.reply.resolve(inv.args);
  } else if (name == "fail") {
    inv.reply.reject("demo failure: " + inv.args.value("reason", std::string()));
  } else if (name == "start_worker") {
    int count = inv.args.value("count", 1);
    // `pad`: characters of filler in each tick, for a burst that fills a page's stream. `wait`: answered once every
    // tick has been handed to the pages.
    const std::string pad(inv.args.value("pad", 0), 'x');
    const bool wait = inv.args.value("wait", false);
    Shell* app = inv.app;
    if (!wait) inv.reply.resolve(json::Value(nullptr));
    g_workers.emplace_back([app, count, pad, wait, reply = inv.reply]() mutable {
      for (int n = 1; n <= count; ++n)
        (void)app::emit_dashboard_event("demo-tick", pad.empty() ? json::Value{{"n", n}} : json::Value{{"n", n}, {"pad", pad}});
      if (wait) reply.resolve(json::Value(nullptr));
    });
  } else if (name == "pick") {
    // As the file-asking commands call it: from their own thread, through the shell's dialogs.
    Shell* app = inv.app;
    g_workers.emplace_back([app, args = inv.args, reply = inv.reply]() mutable {
      const std::string title = args.value("title", std::string());
      const DialogFilter filter{"Audio", {"mp3", "wav"}};
      auto r = args.value("save", false) ? save_file_dialog(*app, title, filter, args.value("name", std::string()))
                                         : open_file_dialog(*app, title, filter);
      if (!r) return reply.reject(r.error().message);
      reply.resolve(*r ? json::Value(r->value().string()) : json::Value(nullptr));
    });
  } else if (name == "restart") {
    // As an installed update ends the run: the pages are told, then the loop ends.
    inv.reply.resolve(json::Value(nullptr));
    inv.app->announce_restart();
    inv.app->quit();
  } else if (name == "report") {
    say("REPORT " + json::write_json_compact(inv.args));
    inv.reply.resolve(json::Value(nullptr));
  } else if (name == "open_chat_popout") {
    // As the command runs it: off the main thread, waiting for the window.
    Shell* app = inv.app;
    g_workers.emplace_back([app, reply = inv.reply]() mutable {
      auto r = ui::open_chat_popout(*app);
      r ? reply.resolve(json::Value(nullptr)) : reply.reject(r.error().message);
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page;
  BackendKind backend = BackendKind::automatic;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--page" && i + 1 < argc) page = argv[++i];
    if (a == "--backend" && i + 1 < argc) {
      std::string b = argv[++i];
      backend = b == "native" ? BackendKind::native : b == "browser" ? BackendKind::browser : BackendKind::automatic;
    }
  }

  // The demo's data root is its home folder: local files there come through the file address.
  if (const char* home = std::getenv("HOME")) gc::platform::shell::asset_grants().set_root(home);

  // The dashboard's files and the test page, as one table.
  static std::vector<AssetEntry> files;
  for (const auto& e : ui::embedded_page_files()) files.push_back(e);
  for (const auto& e : shell_demo::demo_page_files()) files.push_back(e);

  AppContext ctx = context::obtain_app_context(PageAssets(files));
  if (!page.empty()) ctx.config.windows[0].url = page;

  ShellBuilder builder;
  builder.backend(backend);
  builder.invoke_handler(handle);
  builder.setup([](Shell& app) -> Result<void> {
    app::set_dashboard_sink(app::shell_dashboard_sink(app));
    say("READY " + std::string(app.backend_name()));
    return {};
  });
  builder.on_exit([](Shell&) {
    for (auto& w : g_workers) w.join();
    say("EXIT");
  });
  return run_shell(std::move(builder), std::move(ctx));
}
