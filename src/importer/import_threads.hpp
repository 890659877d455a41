#pragma once
// Starting an import from a dashboard command: the argument checked, one import at a time, the import on a thread
// of its own that ends with exactly one `listener` payload ("import_done" with the four counts, or "import_error"
// with the error's text).

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/flags.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "importer/importer_client.hpp"

namespace gc::importer {

inline constexpr const char* kBotrixInputMissing = "enter a Botrix bid or alerts URL";
inline constexpr const char* kStreamElementsTokenMissing = "paste your StreamElements JWT first";
inline constexpr const char* kImportAlreadyRunning = "an import is already running";
inline constexpr const char* kImportNotStarted = "could not start the import";

// {"alerts","enabled","failed","kind":"import_done","media","refused"} (with "refusedReason", the first refusal's
// text, when media were refused for their address) and {"kind":"import_error","text"}.
[[nodiscard]] json::Value import_done_event(const ImportSummary& summary);
[[nodiscard]] json::Value import_error_event(std::string_view text);

// Runs `body` on a new thread that nobody joins; false when the system would not create one.
using ThreadStarter = std::function<bool(std::function<void()> body)>;
// The import thread, supervised (app::spawn_detached).
[[nodiscard]] bool start_import_thread(std::function<void()> body);

// The program's one import slot: taken for a whole import, cleared before its event.
[[nodiscard]] app::RunningFlag import_running_flag();

struct ImportLaunch {
  app::RunningFlag running = import_running_flag();
  std::filesystem::path import_folder;          // <data root>/imported
  std::function<void(const json::Value&)> emit;  // the `listener` payload
  ImportOptions options;
  ThreadStarter start_thread = start_import_thread;
};

// The commands' bodies. The argument is trimmed (Unicode white space); blank: the command's text. A second
// import while one runs: "an import is already running". No thread: "could not start the import". Success means
// the thread runs.
[[nodiscard]] Result<void> start_botrix_import(std::string_view input, ImportLaunch launch);
// The token lives only in that thread's API requests: never stored, logged or part of an event.
[[nodiscard]] Result<void> start_streamelements_import(std::string_view jwt, ImportLaunch launch);

}  // namespace gc::importer
