/*
 * Brings up a working OBS session, launching the program when needed, and runs health queries over
 * the same shared session. A probe comes first and settles the case where OBS already answers.
 * Otherwise a process is launched if none runs, and connecting is tried again until it works,
 * fails for a reason other than start-up, the launched process is gone or the window ends. The new
 * session goes into the shared slot for later users. Start failures become text in the report,
 * while the health queries return theirs as errors.
 */
#include "obs/obs_start.hpp"

#include "base/json_text_writer.hpp"
#include "obs/obs_requests.hpp"
#include "obs/overlay_sources.hpp"

namespace gc::obs {

namespace {

// A connect attempt that means "OBS is still starting": nothing listens yet, or it does not answer yet. Keep waiting.
bool is_startup_symptom(const Error& error) {
  return error.kind == ErrorKind::unreachable || error.kind == ErrorKind::timed_out;
}

std::optional<std::string> path_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return p->string();
}

}  // namespace

std::string write_obs_start_report(const ObsStartReport& report) {
  json::TextWriter w(json::TextWriter::Style::compact);
  auto optional_text = [&](const std::optional<std::string>& v) {
    if (v) {
      w.string(*v);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("running");
  w.boolean(report.running);
  w.key("launched");
  w.boolean(report.launched);
  w.key("connected");
  w.boolean(report.connected);
  w.key("executable");
  optional_text(report.executable);
  w.key("error");
  optional_text(report.error);
  w.end_object();
  return w.take();
}

ObsStartReport obs_ensure_running(const SharedObs& obs, ObsProgram& program, const Pacing& pacing,
                                  std::chrono::milliseconds start_window) {
  ObsStartReport report;
  auto probe = with_obs_retry(obs, [](ObsClient& c) { return obs_request(c, "GetVersion", json::Value::object()); });
  if (probe) {
    report.running = true;
    report.connected = true;
    report.executable = path_text(program.find_executable());
    return report;
  }

  // Taken before the launch, because later steps need to know whether OBS was there at the outset:
  // it decides whether to launch, whether a vanished process ends the wait, and which text
  // explains the failure.
  const bool was_running = program.running();
  report.executable = path_text(program.find_executable());
  if (!was_running) {
    auto started = program.launch();
    if (!started) {
      report.error = started.error().message;
      return report;
    }
    // The path that was really launched replaces the one found by the search above.
    report.executable = started->string();
    pacing.sleep(kObsAfterLaunch);
    report.launched = true;
  }

  const auto deadline = pacing.now() + start_window;
  std::string last_error;
  for (;;) {
    auto client = obs.open();
    if (client) {
      (void)refresh_overlay_sources(*client);
      {
        // The lock is taken just to store the client. Polling and the overlay refresh before it
        // run on a client that no other thread can see yet, and a failed refresh does not keep the
        // client from being used.
        std::lock_guard guard(obs.slot.lock);
        obs.slot.client = std::move(*client);
      }
      report.running = true;
      report.connected = true;
      report.error.reset();
      return report;
    }
    last_error = client.error().message;
    if (!is_startup_symptom(client.error())) break;
    // Applies only to an OBS launched here: once its process is gone, further polling is
    // pointless.
    if (!was_running && !program.running()) break;
    // Tested after the attempt, so even a zero window gets one try. A sleep begun just before the
    // deadline lets one more attempt start up to about 250 ms after it.
    if (pacing.now() >= deadline) break;
    pacing.sleep(kObsStartPoll);
  }

  // Asked afresh, since the process may have appeared or ended during the wait.
  if (program.running()) {
    report.running = true;
    std::string text =
        "OBS is open, but Glowcast cannot connect to its WebSocket server. In OBS, open Tools > WebSocket Server "
        "Settings and enable the server, then connect again.";
    if (!last_error.empty()) text += " (" + last_error + ")";
    report.error = text;
  } else if (!was_running) {
    report.running = false;
    report.error =
        "Glowcast opened OBS, but OBS closed during startup. Check the OBS error window or its log, then try again.";
  } else {
    // Reached when OBS was running at the outset but has ended since.
    report.running = false;
    report.error = last_error.empty()
                       ? "OBS is not running and could not be reached. Open OBS manually, then connect again."
                       : last_error;
  }
  return report;
}

Result<json::Value> obs_audio_health(const SharedObs& obs) { return with_obs_retry(obs, read_audio_inputs); }

Result<json::Value> check_scene_browser_sources(ObsClient& client) {
  auto scenes = GC_TRY(get_scene_list(client));
  if (scenes.current.empty()) return fail("OBS has no active scene");
  // The order decides which error is seen: a missing scene is reported before a missing browser
  // source kind.
  GC_TRY_VOID(require_browser_source(client));
  return inspect_browser_sources(client, scenes.current);
}

Result<json::Value> obs_browser_source_health(const SharedObs& obs) {
  return with_obs_retry(obs, check_scene_browser_sources);
}

}  // namespace gc::obs
