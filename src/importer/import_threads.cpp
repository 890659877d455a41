/*
 * Both import commands pass through one path: the argument is trimmed and checked, the shared
 * running flag is taken, and the import is packed into a body for a thread of its own. That body
 * turns the outcome into one JSON payload, clears the flag and then emits the payload. What can be
 * refused up front goes back to the caller as a Result; whatever happens later reaches the
 * dashboard only through the event.
 */
#include "importer/import_threads.hpp"

#include <string>

#include "app/panic.hpp"
#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"
#include "importer/botrix_import.hpp"
#include "importer/streamelements_import.hpp"

namespace gc::importer {

namespace fs = std::filesystem;

namespace {

using ImportRun = std::function<Result<ImportSummary>(const std::string& text, const fs::path& folder,
                                                      const ImportOptions& options)>;

// Blank text is refused before the flag is taken, so that return has nothing to undo. Once
// try_start succeeds, each path has to clear the flag: the body when it runs, or the failure
// branch when no thread came up.
Result<void> start_import(std::string_view argument, const char* blank_text, ImportRun run, ImportLaunch launch) {
  std::string text = unicode::trim_white_space(argument);
  if (text.empty()) return fail(blank_text);
  // One import at a time: two would interleave their writes of alerts.json and of the media folder.
  if (!launch.running.try_start()) return fail(kImportAlreadyRunning);
  app::RunningFlag running = launch.running;
  // The body owns its text, folder and callbacks, because the caller's string_view may be gone by
  // the time the thread reads it. The options still carry raw pointers to the clock and the frame
  // sink, which must outlive the import.
  auto body = [text = std::move(text), run = std::move(run), running, folder = launch.import_folder,
               emit = std::move(launch.emit), options = launch.options]() mutable {
    json::Value payload;
    const bool finished = app::catch_panic([&] {
      auto outcome = run(text, folder, options);
      payload = outcome ? import_done_event(*outcome) : import_error_event(outcome.error().message);
    });
    // A panic inside the import still yields an event, so the dashboard is not left waiting.
    if (!finished) payload = import_error_event("the import stopped unexpectedly");
    // The flag drops first, so a dashboard that starts the next import on this event is not refused.
    running.clear();
    if (emit) emit(payload);
  };
  // Without a thread the body never clears the flag; left set, it would make each later import
  // fail as already running.
  if (!launch.start_thread(std::move(body))) {
    running.clear();
    return fail(kImportNotStarted);
  }
  return {};
}

}  // namespace

app::RunningFlag import_running_flag() {
  static const app::RunningFlag flag;
  return flag;
}

json::Value import_done_event(const ImportSummary& summary) {
  json::Value event{{"kind", "import_done"},
                    {"alerts", summary.alerts},
                    {"enabled", summary.enabled},
                    {"media", summary.media},
                    {"failed", summary.failed},
                    {"refused", summary.refused}};
  // The reason is added only beside a non-zero count: 3 failed with 1 refused carries it, 3 failed
  // with 0 refused leaves the key out.
  if (summary.refused > 0) event["refusedReason"] = summary.refused_reason;
  return event;
}

json::Value import_error_event(std::string_view text) {
  return json::Value{{"kind", "import_error"}, {"text", std::string(text)}};
}

bool start_import_thread(std::function<void()> body) {
  return app::spawn_detached("gc-import", std::move(body)).has_value();
}

Result<void> start_botrix_import(std::string_view input, ImportLaunch launch) {
  return start_import(input, kBotrixInputMissing,
                      [](const std::string& text, const fs::path& folder, const ImportOptions& options) {
                        return import_botrix_alerts(text, folder, options);
                      },
                      std::move(launch));
}

Result<void> start_streamelements_import(std::string_view jwt, ImportLaunch launch) {
  return start_import(jwt, kStreamElementsTokenMissing,
                      [](const std::string& token, const fs::path& folder, const ImportOptions& options) {
                        return import_streamelements_alerts(token, folder, options);
                      },
                      std::move(launch));
}

}  // namespace gc::importer
