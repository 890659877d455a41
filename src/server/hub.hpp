#pragma once
// The event hub: the single fan-out point between everything that produces overlay frames and the overlays holding
// an open GET /events stream. It also keeps the delivery counters, the last 25 fired alerts, the music player's last
// now-playing frame, the cross-source now-playing rule and the two hook slots the application fills later.
//
// The program has one process-wide hub (`process_hub()`, used by the free functions below); tests build their own
// with an injected clock and printer. Producers reach it as a `FrameSink` (frame_sink.hpp).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"
#include "server/sse_client_queue.hpp"

namespace gc::server {

// Receives each diagnostic line (ending in "\n") the hub and server print.
using Printer = std::function<void(std::string_view)>;

// POST /action: the request body -> success or an error message.
using ActionHandler = std::function<Result<void>(std::string_view body)>;
// GET /lists: -> JSON text.
using ListsProvider = std::function<std::string()>;
// Sees each frame the hub sends (its text as sent, and its kind: the top-level "t", empty for an alert), on the
// publisher's thread; the running session counts from it.
using FrameWatcher = std::function<void(std::string_view frame, std::string_view kind)>;

// Writes the line to standard output and flushes it, as a line-buffered console would.
void print_to_stdout(std::string_view line);

struct HubOptions {
  const Clock* clock = &system_clock();  // its wall clock stamps the frames and the status
  Printer print = print_to_stdout;
  // Its monotonic clock times how long an overlay's stream has gone without taking its frames. Unset: the system's.
  const Clock* steady = nullptr;
};

inline constexpr std::size_t kRecentAlertCapacity = 25;
// How long an alert stays worth playing to an overlay that was away when it fired (a restart of glowcast, a browser
// source that lost its stream): later it would surprise the stream with something long past.
inline constexpr std::uint64_t kAlertReplayFreshMs = 30'000;
inline constexpr std::uint64_t kNowplayingHoldMs = 15'000;

class Hub final : public FrameSink {
 public:
  explicit Hub(HubOptions options = {});
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Trims and fans out; the way in-process producers send frames. Never fails.
  void publish_hub_frame(std::string_view frame) override;
  // The fan-out (trim, now-playing rule, clean line breaks, count, offer to every client, print the fire line).
  void broadcast_frame(std::string_view frame);
  // Publishes `frame`; unless the music player's hold dropped it, it becomes the answer of GET /nowplaying.
  void publish_nowplaying_frame(std::string_view frame) override;
  // What this process's producers hand over parsed: the frame's kind is read off the value, not looked for again in
  // its text. An alert is remembered and sent as fire_alert sends a posted one; a chat frame as a posted /chat one.
  void publish_alert(const json::Value& alert) override;
  void publish_chat(const json::Value& frame) override;

  // Remembers an alert posted to /fire and fans it out as an event with an id ("<run>-<n>", the run random per hub,
  // n counting from 1), which an overlay's stream hands back as its last event id when it opens again.
  void fire_alert(std::string_view body);
  void remember_fired_alert(std::string_view body);
  [[nodiscard]] const std::string& run_id() const { return run_id_; }
  [[nodiscard]] std::optional<std::string> last_fired_alert() const;
  // Oldest first.
  [[nodiscard]] std::vector<std::string> recent_fired_alerts() const;
  std::optional<std::string> replay_last_fired_alert();

  [[nodiscard]] std::string last_nowplaying_json() const;
  // The overlays' streams.
  [[nodiscard]] std::size_t hub_client_count() const;
  // The same without taking the list lock (may lag a registration or removal in progress).
  [[nodiscard]] std::size_t stream_count() const { return stream_count_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::string hub_status_json() const;

  // Answers to HTTP posts wait while an overlay that is reading has more than kHeldBacklog frames not yet taken by
  // its stream (one write's worth): a poster then goes at the pace the overlays read, and frames do not pile up
  // behind it, while each write still carries a full batch, which is what many overlays need to keep up. Overlays that
  // have taken nothing for kHoldMs hold nobody back (the 512-frame rule deals with them). In-process producers never
  // wait.
  static constexpr std::uint64_t kHeldBacklog = 64;
  // The same in bytes, for large frames: a reader at a few MB/s would otherwise fill its byte budget and be cut.
  static constexpr std::uint64_t kHeldBytes = 1u << 20;
  static constexpr std::uint64_t kHoldMs = 250;
  // How many of the latest cut streams /hub-status names.
  static constexpr std::size_t kCutsKept = 8;
  // Calls `answer` at once when no reading overlay is that far behind, otherwise from release_held() once none is.
  void when_caught_up(std::function<void()> answer);
  // Calls the answers held back once no reading overlay is too far behind (every one of them with `all`). The server
  // calls it after each round of its loops; cheap when nothing is held.
  void release_held(bool all = false);
  [[nodiscard]] bool holds_answers() const { return held_count_.load(std::memory_order_acquire) != 0; }

  // Event-stream registration, used by the stream's connection thread.
  struct Registration {
    std::uint64_t id;
    std::shared_ptr<SseClientQueue> queue;
    std::size_t total;
  };
  // `overlay` false: a dashboard page's stream, which hub_client_count and the queue figure of hub_status_json
  // leave out (they speak of browser sources). Kinds of frame (the top-level `t`, wherever it stands in the frame;
  // decided once per frame): `only`, when not empty, the kinds the reader uses, and no other kind is queued for it;
  // `skip`, those it never uses, are not queued for it; frames without a kind (the alerts) reach every reader.
  // `changed`, those it reads for their value, reach it only when they differ from the last one of that kind it got
  // (the audio level repeats the same silence four times a second).
  // `last_event_id`: the id of the last event the reader saw before it opened this stream; the remembered alerts it
  // missed since are queued first, oldest first and fresh ones only: those after it when it is of this run, every
  // one of this run when it is of another run (glowcast restarted), none when it names none (a page opened now
  // starts from now). Taken under the alerts' lock, which a fired alert holds until it is fanned out, so each
  // missed alert comes exactly once.
  Registration register_client(bool overlay = true, std::vector<std::string> skip = {},
                               std::vector<std::string> changed = {}, std::vector<std::string> only = {},
                               std::string_view last_event_id = {});
  void unregister_client(std::uint64_t id);

  // Hook slots. A hook is called while its slot's lock is held, so calls run one at a time.
  void set_action_handler(ActionHandler handler);
  void set_lists_provider(ListsProvider provider);
  void set_frame_watcher(FrameWatcher watcher);
  [[nodiscard]] Result<void> run_action(std::string_view body);
  [[nodiscard]] std::string run_lists();

  // Unix time in milliseconds (0 before 1970).
  [[nodiscard]] std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(options_.clock->unix_ms(), 0));
  }
  void print(std::string_view line) const {
    if (options_.print) options_.print(line);
  }

  [[nodiscard]] std::uint64_t broadcasts() const { return broadcasts_.load(); }
  [[nodiscard]] std::uint64_t dropped_frames() const { return dropped_frames_.load(); }

 private:
  // The fan-out; false when the now-playing rule dropped the frame. `id`, when given, goes out as the event's id.
  // `kind`, when given, is the frame's kind as its producer parsed it (never "nowplaying", whose rule reads the
  // text); otherwise it is read from the text.
  bool broadcast(std::string_view frame, std::string_view id = {}, std::optional<std::string_view> kind = {});
  // Remembers `body` under the next id; answers that id. Under alerts_mu_.
  std::string remember_alert_locked(std::string_view body);
  // The event lines of the alerts missed since `last_event_id` (register_client). Under alerts_mu_.
  [[nodiscard]] std::vector<EventLine> alerts_missed_locked(std::string_view last_event_id) const;

  struct Client {
    std::uint64_t id;
    std::shared_ptr<SseClientQueue> queue;
    bool overlay = true;
    std::uint64_t kinds = ~std::uint64_t{0};  // the kind bits it is sent (see kind_bit)
    std::vector<std::string> changed;
    std::vector<EventLine> last_changed;  // the last frame of each kind in `changed` that the reader got
  };

  // Under clients_mu_.
  [[nodiscard]] bool caught_up_locked() const;
  // Kinds that readers named get a bit each, so a frame's kind is looked up once and each reader's choice is one
  // test. The table only grows, up to kNamedKinds; every other kind shares the last bit (a reader that names one of
  // those then gets all of them: more than it asked for, never less).
  static constexpr std::size_t kNamedKinds = 63;
  [[nodiscard]] std::size_t kind_bit(std::string_view kind) const;
  std::size_t intern_kind(std::string_view kind);
  std::vector<std::string> kinds_;

  // A stream removed because its queue was full: which one, when, and which bound it met.
  struct Cut {
    std::uint64_t client;
    bool overlay;
    std::uint64_t at_ms;
    std::string_view reason;
    std::uint64_t frames, bytes;
  };
  void record_cut(const Client& c);
  mutable std::mutex cuts_mu_;
  std::deque<Cut> cuts_;

  HubOptions options_;

  std::mutex held_mu_;
  std::vector<std::function<void()>> held_;
  std::atomic<std::size_t> held_count_{0};

  mutable std::mutex clients_mu_;
  std::vector<Client> clients_;
  std::atomic<std::uint64_t> next_client_id_{1};
  std::atomic<std::size_t> stream_count_{0};

  std::atomic<std::uint64_t> broadcasts_{0};
  std::atomic<std::uint64_t> dropped_frames_{0};
  std::atomic<std::uint64_t> last_broadcast_at_{0};
  std::atomic<std::uint64_t> peak_queue_depth_{0};
  std::atomic<std::uint64_t> nowplaying_suppressed_until_{0};

  mutable std::mutex nowplaying_mu_;
  std::optional<std::string> last_nowplaying_;

  struct FiredAlert {
    std::uint64_t n;
    std::uint64_t at_ms;
    std::string body;
  };
  mutable std::mutex alerts_mu_;
  std::deque<FiredAlert> recent_fired_alerts_;
  std::uint64_t next_alert_n_ = 1;
  std::string run_id_;

  std::mutex action_mu_;
  ActionHandler action_handler_;
  std::mutex lists_mu_;
  ListsProvider lists_provider_;
  std::mutex watcher_mu_;
  FrameWatcher watcher_;
  std::atomic<bool> watched_{false};
};

// The hub of the program: created on first use, never destroyed (connection threads may outlive everything else).
Hub& process_hub();

// Free entry points on the process hub.
void publish_hub_frame(std::string_view frame);
void broadcast_frame(std::string_view frame);
void remember_fired_alert(std::string_view body);
void set_frame_watcher(FrameWatcher watcher);
std::optional<std::string> last_fired_alert();
std::optional<std::string> replay_last_fired_alert();
std::string last_nowplaying_json();
std::size_t hub_client_count();
std::string hub_status_json();
void set_action_handler(ActionHandler handler);
void set_lists_provider(ListsProvider provider);

}  // namespace gc::server
