/*
 * Supervises a Python child process that reads TikTok LIVE and turns its stdout lines into "chat"
 * events. The runtime and the script are checked first, and a failure there ends the feed with an
 * error event. After that each pass of a loop spawns one child, with one thread mapping stdout
 * through read_helper_line and another emptying stderr, while the calling thread polls for stop,
 * heartbeat and exit. Three atomics carry what the reader saw back to the supervisor, which picks
 * between ending, waiting for the stream and retrying once both threads are joined.
 */
#include "chat/tiktok_helper.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "base/unicode.hpp"
#include "chat/chat_status.hpp"
#include "platform/process/child_process.hpp"

namespace gc::chat {

namespace {

constexpr std::int64_t kHeartbeatMs = 30'000;

// "error: <text>", or "error <kind>: <text>" where the helper names what failed ("offline", "not_found"); the
// kind word's length, or nothing when the line is no error line.
std::optional<std::size_t> error_kind_length(std::string_view line) {
  // The length counts from after "error ", so "error offline: x" gives 7 and "error: x" gives 0.
  // "errors: x" and "error Foo: x" do not match and end up as status text.
  if (!line.starts_with("error")) return std::nullopt;
  std::string_view rest = line.substr(5);
  if (rest.starts_with(':')) return 0;
  if (!rest.starts_with(' ')) return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t colon = rest.find(':');
  // A colon straight after the space is refused, which keeps 0 free to mean an error without a
  // kind word.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (char c : rest.substr(0, colon))
    if (!(c == '_' || (c >= 'a' && c <= 'z'))) return std::nullopt;
  return colon;
}

}  // namespace

std::optional<HelperLine> read_helper_line(std::string_view raw) {
  const std::string line = unicode::trim_white_space(raw);
  if (line.empty()) return std::nullopt;
  HelperLine out;
  if (line == "connected") {
    out.kind = "connected";
    out.connected = true;
  } else if (line == "disconnected") {
    out.kind = "status";
    out.text = "TikTok helper disconnected; waiting for it to exit cleanly.";
  } else if (const auto kind = error_kind_length(line)) {
    // "error " takes 6 characters: in "error offline: x" the word fills 6 to 12, the colon is at
    // 13 and the text is cut from 7 + 7 = 14.
    const std::string_view word = *kind == 0 ? std::string_view() : std::string_view(line).substr(6, *kind);
    out.kind = "error";
    out.text = unicode::trim_white_space(std::string_view(line).substr(*kind == 0 ? 6 : 7 + *kind));
    // Another kind word still gives an error event, but the word is dropped from the text and
    // neither flag is set.
    out.fatal = word == "not_found";
    out.offline = word == "offline";
  } else if (line.starts_with("status:")) {
    out.kind = "status";
    out.text = unicode::trim_white_space(std::string_view(line).substr(7));
  } else {
    out.kind = "status";
    out.text = line;
  }
  return out;
}

std::optional<int> tiktok_retry_pause_seconds(unsigned t) {
  switch (t) {
    case 0:
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 30;
    default: return std::nullopt;
  }
}

void run_tiktok_helper(const TiktokRun& run) {
  const FeedSeams& seams = run.env.seams;
  const Clock& clock = *seams.clock;
  app::FeedFlags flags = run.flags;
  // Called from the supervising thread and from the reader thread, so run.env.emit has to cope
  // with both.
  auto emit = [&](std::string_view kind, std::optional<std::string_view> text, std::optional<unsigned> attempt = {}) {
    json::Value payload = chat_status_payload("tiktok", kind, text, clock);
    if (attempt) payload["reconnectAttempt"] = *attempt;
    run.env.emit("chat", payload);
  };
  auto give_up = [&](std::string_view text) {
    emit("error", text);
    flags.running.clear();
  };

  emit("status", "setting up TikTok runtime (first time only)…");
  const ProgressCallback progress = [&](std::string_view message, int) { emit("status", message); };
  auto python = run.runtime ? run.runtime(run.data_root, progress) : ensure_chat_runtime(run.data_root, progress);
  if (!python) return give_up(python.error().message);
  std::error_code ec;
  // With the error code overload a path that cannot be examined gives false instead of throwing,
  // and is reported as missing.
  if (!std::filesystem::is_regular_file(run.script, ec))
    return give_up("TikTok helper missing: " + run.script.string());

  unsigned previous = 0;
  while (!flags.stop.load()) {
    const unsigned attempt = previous + 1;
    if (previous == 0)
      emit("status", "connecting to TikTok LIVE…", 1u);
    else
      emit("status", "TikTok helper reconnecting (attempt " + std::to_string(attempt) + ")…", attempt);

    process::SpawnOptions options;
    options.argv = {python->string(), run.script.string(), run.handle, run.env.hub};
    auto child = process::Child::spawn(options);
    if (!child) return give_up("could not start TikTok helper: " + child.error().message);

    // Fresh for each run, so the outcome of one child does not colour the next.
    std::atomic<bool> connected{false};
    std::atomic<bool> fatal{false};
    std::atomic<bool> offline{false};
    std::thread reader([&] {
      while (auto line = child->read_stdout_line()) {
        if (!unicode::is_valid_utf8(*line)) break;
        auto mapped = read_helper_line(*line);
        if (!mapped) continue;
        if (mapped->connected) connected.store(true);
        if (mapped->fatal) fatal.store(true);
        if (mapped->offline) {
          // Not a failure: the stream has not started. The card says what the feed waits for.
          offline.store(true);
          emit("status", kTiktokWaitingText);
          // Skips the emit below, so the helper's own wording for the offline case is not shown.
          continue;
        }
        emit(mapped->kind, mapped->text);
      }
    });
    // The text is thrown away, but it has to be read: a child writing to a full stderr pipe would
    // block.
    std::thread drain([&] {
      while (child->read_stderr_line()) {
      }
    });

    std::int64_t heartbeat = clock.unix_ms();
    while (true) {
      std::this_thread::sleep_for(run.poll);
      if (flags.stop.load()) {
        child->kill_and_wait();
        break;
      }
      // The time is taken once, before the line goes out: whoever reads the line may move the clock at once.
      const std::int64_t now = clock.unix_ms();
      // The interval is counted from the start of the run, not from the connection: a helper that
      // connects after 40 s gets its first heartbeat at the next poll.
      if (connected.load() && now - heartbeat >= kHeartbeatMs) {
        heartbeat = now;
        emit("status", "TikTok helper is connected; waiting for activity.", attempt);
      }
      if (child->try_wait()) break;
    }
    // Joined before the flags are judged, so the child's last lines count too; the threads also
    // hold references to locals of this pass.
    reader.join();
    drain.join();

    if (flags.stop.load()) break;
    // The reader has already emitted the error text, so only the running flag is left to clear.
    if (fatal.load()) {
      flags.running.clear();
      return;
    }
    // Resetting the counter keeps a long wait for the stream from using up the retries. A run that
    // did connect takes the ordinary retry path below.
    if (offline.load() && !connected.load()) {
      (void)wait_steps(seams, flags.stop, kTiktokOfflineRetrySeconds * 10);
      previous = 0;
      continue;
    }
    // Six runs in a row that never connect pause 2, 4, 8, 16 and 30 s and then give up. A run that
    // connected counts as 0, so the series starts again.
    const unsigned t = connected.load() ? 0 : attempt;
    const auto pause = tiktok_retry_pause_seconds(t);
    if (!pause) {
      emit("error", "TikTok helper stopped repeatedly; reconnect manually after checking the handle and LIVE access.",
           t);
      flags.running.clear();
      return;
    }
    emit("status", "TikTok helper stopped; retrying in " + std::to_string(*pause) + "s if it is still needed.", t);
    (void)wait_steps(seams, flags.stop, *pause * 10);
    previous = t;
  }
  flags.running.clear();
  emit("stopped", std::nullopt);
}

}  // namespace gc::chat
