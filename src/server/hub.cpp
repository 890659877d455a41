/*
 * Fans frames out to the connected event streams. A frame is turned into one shared event line,
 * filtered by each reader's kinds and pushed to its queue; a reader whose queue refuses it is
 * taken off the list, and idle streams are woken after the list is unlocked. Fired alerts are also
 * kept in a ring under a numbered id, from which a returning reader gets the ones it missed. Where
 * both are needed, the alerts lock is taken before the client list's lock. The free functions at
 * the end pass their calls to a single hub for the process.
 */
#include "server/hub.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "base/ascii_case.hpp"
#include "base/random.hpp"
#include "base/white_space.hpp"
#include "platform/local_http/server.hpp"
#include "server/json_text.hpp"
#include "server/text.hpp"

namespace gc::server {

// Flushes after each line, so it shows at once even when stdout goes to a pipe or a file.
void print_to_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The random run id starts each alert id, which tells ids given out by this run from those of an
// earlier one. Clocks left unset fall back to the system clock.
Hub::Hub(HubOptions options) : options_(std::move(options)), run_id_(random_hex(8)) {
  if (!options_.clock) options_.clock = &system_clock();
  if (!options_.steady) options_.steady = &system_clock();
}

void Hub::publish_hub_frame(std::string_view frame) { broadcast_frame(unicode::trim(frame)); }

void Hub::broadcast_frame(std::string_view frame) { (void)broadcast(frame); }

void Hub::publish_nowplaying_frame(std::string_view frame) {
  const std::string_view text = unicode::trim(frame);
  // A frame that is held back must not become the remembered one, or the now-playing answer would
  // show a source the overlays never got.
  if (!broadcast(text)) return;
  std::lock_guard lock(nowplaying_mu_);
  last_nowplaying_ = std::string(text);
}

namespace {

// A parsed frame's kind as frame_kind reads it from the frame's compact text: its top-level "t" when that is a
// string written without escapes. Nothing (the text is read instead) for a now-playing frame, whose rule reads the
// text, and for a kind beyond ASCII, which the writer may set down differently.
std::optional<std::string_view> parsed_kind(const json::Value& frame) {
  // An empty kind and no kind differ: empty means the frame has no usable kind and passes the kind
  // filters, while nullopt makes broadcast read the kind from the text.
  if (!frame.is_object()) return std::string_view();
  const auto t = frame.find("t");
  if (t == frame.end() || !t->is_string()) return std::string_view();
  const std::string_view kind = t->get_ref<const std::string&>();
  if (kind == "nowplaying" || std::ranges::any_of(kind, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  // These characters are escaped in JSON text, so such a kind counts as none.
  if (std::ranges::any_of(kind, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }))
    return std::string_view();
  return kind;
}

}  // namespace

// The alerts lock is held from remembering to sending. Ids therefore go out in rising order, and a
// reader registering at the same time gets the alert either from the ring or live, not twice and
// not never.
void Hub::publish_alert(const json::Value& alert) {
  const std::string text = json::write_json_compact(alert);
  std::lock_guard lock(alerts_mu_);
  const std::string id = remember_alert_locked(text);
  (void)broadcast(text, id, parsed_kind(alert));
}

void Hub::publish_chat(const json::Value& frame) {
  (void)broadcast(json::write_json_compact(frame), {}, parsed_kind(frame));
}

// Returns false only when the now-playing rule holds the frame back; a frame with no reader at all
// still counts as sent. An id, when given, goes into the event line for the reader to hand back on
// its next connection.
bool Hub::broadcast(std::string_view frame, std::string_view id, std::optional<std::string_view> known_kind) {
  const std::string_view text = unicode::trim(frame);

  // Now-playing rule: while the music player reports a track, other sources are held back.
  bool nowplaying = false;
  // A caller that passes a kind has already ruled out now-playing, so the text is searched only
  // without one.
  if (!known_kind && json_text_string(text, "t") == "nowplaying") {
    nowplaying = true;
    const std::string kind = json_text_string(text, "kind").value_or("");
    const std::string source = json_text_string(text, "source").value_or("");
    const std::uint64_t now = now_ms();
    if (equals_ignore_ascii_case(source, kTrackglowSource)) {
      // Stops at the largest value instead of wrapping round to a time in the past, which would
      // end the hold at once.
      const std::uint64_t until =
          now > std::numeric_limits<std::uint64_t>::max() - kNowplayingHoldMs ? std::numeric_limits<std::uint64_t>::max()
                                                                              : now + kNowplayingHoldMs;
      // An idle report stores 0 and so frees the other sources at once; any other kind starts the
      // hold anew from now.
      nowplaying_suppressed_until_.store(equals_ignore_ascii_case(kind, "idle") ? 0 : until);
    } else if (now < nowplaying_suppressed_until_.load()) {
      print("  nowplaying suppressed while Trackglow broadcast is active\n");
      return false;
    }
  }

  // The event line, formatted once and shared by every client's queue.
  auto line = std::make_shared<std::string>();
  // The 13 bytes are "id: " (4), its line feed (1), "data: " (6) and the two closing line feeds
  // (2).
  line->reserve(text.size() + id.size() + 13);
  if (!id.empty()) line->append("id: ").append(id).append("\n");
  line->append("data: ");
  const std::size_t data_at = line->size();
  // A line break inside the frame would end the data field early, so each becomes a space. One
  // byte replaces one byte, which lets the view below use the length of the original text.
  for (const char ch : text) line->push_back(ch == '\r' || ch == '\n' ? ' ' : ch);
  line->append("\n\n");
  const std::string_view cleaned = std::string_view(*line).substr(data_at, text.size());

  if (nowplaying) {
    const std::string source = json_text_string(cleaned, "source").value_or("");
    if (equals_ignore_ascii_case(source, kTrackglowSource) && json_text_string(cleaned, "t") == "nowplaying") {
      // Only a post that parses replaces the remembered frame; otherwise the earlier one stays.
      if (auto normalized = parse_trackglow_post(cleaned)) {
        std::lock_guard lock(nowplaying_mu_);
        last_nowplaying_ = std::move(*normalized);
      }
    }
  }

  // Frames held back returned above and are not counted.
  broadcasts_.fetch_add(1);
  last_broadcast_at_.store(now_ms());

  const EventLine shared = std::move(line);
  const std::string_view kind = known_kind ? *known_kind : frame_kind(cleaned);
  std::size_t before = 0, after = 0;
  // Idle streams to wake once the list is unlocked; kept per thread so a fan-out allocates nothing here.
  thread_local std::vector<std::shared_ptr<SseClientQueue>> to_wake;
  to_wake.clear();
  {
    std::lock_guard lock(clients_mu_);
    before = clients_.size();
    bool any_removed = false;
    // A frame without a kind gets all bits and matches any reader whose mask is not zero. A named
    // kind gets one bit: the fourth in the table has index 3, so its mask is 8.
    const std::uint64_t bit = kind.empty() ? ~std::uint64_t{0} : std::uint64_t{1} << kind_bit(kind);
    for (Client& c : clients_) {
      if ((c.kinds & bit) == 0) continue;
      if (!kind.empty() && !c.changed.empty()) {
        // For kinds the reader wants only on change, the whole event line is compared with the
        // last one of that kind, id included. Each reader has its own memory, so a new one gets
        // the first frame even if others already have it.
        if (auto at = std::ranges::find(c.changed, kind); at != c.changed.end()) {
          EventLine& last = c.last_changed[static_cast<std::size_t>(at - c.changed.begin())];
          if (last && *last == *shared) continue;
          last = shared;
        }
      }
      // The count goes up before the push, so the frame is already counted when the reader can
      // take it; a refused push takes it back below.
      const std::uint64_t depth = c.queue->queued.fetch_add(1);
      const SseClientQueue::Push pushed = c.queue->try_push(shared);
      if (pushed == SseClientQueue::Push::queued || pushed == SseClientQueue::Push::queued_wake) {
        atomic_raise(peak_queue_depth_, depth + 1);
        if (pushed == SseClientQueue::Push::queued_wake) to_wake.push_back(c.queue);
      } else {
        saturating_sub(c.queue->queued, 1);
        // Only a live reader that fell behind loses a frame; one already leaving loses nothing.
        if (pushed == SseClientQueue::Push::full) {
          dropped_frames_.fetch_add(1);
          // Must come before the queue is let go, since the record reads its figures from it.
          record_cut(c);
        }
        c.queue->close_producer();
        // The empty pointer marks the client for removal after the loop; erasing here would
        // invalidate the iteration.
        c.queue.reset();
        any_removed = true;
      }
    }
    if (any_removed) std::erase_if(clients_, [](const Client& c) { return !c.queue; });
    after = clients_.size();
    stream_count_.store(after, std::memory_order_relaxed);
  }
  {
    platform::local_http::WakeBatch batch;  // each event loop once for all of its streams
    for (const auto& q : to_wake) q->wake();
  }
  // Lets go of the queues now; the per-thread list would otherwise keep closed ones alive until
  // this thread's next frame.
  to_wake.clear();

  // The flag spares frames the lock while nobody watches. The watcher is tested again under the
  // lock because it may have been taken away in between, and it runs under that lock, so calls
  // from several threads come one at a time.
  if (watched_.load(std::memory_order_acquire)) {
    std::lock_guard lock(watcher_mu_);
    if (watcher_) watcher_(cleaned, kind);
  }
  print(concat("  fire \u2192 ", after, " client(s)", after < before ? " (pruned dead)" : "", "\n"));
  return true;
}

// Called with the client list locked and the queue still attached. The refused frame has already
// been taken off the count, so the figures show what was waiting before it.
void Hub::record_cut(const Client& c) {
  using Bound = platform::local_http::StreamQueue::Bound;
  const Bound bound = c.queue->refused_by();
  const std::string_view reason = bound == Bound::bytes     ? "over its byte budget"
                                  : bound == Bound::ceiling ? "too far behind"
                                                            : "stopped reading";
  const Cut cut{c.id, c.overlay, now_ms(), reason, c.queue->queued.load(), c.queue->bytes()};
  print(concat("  events client #", cut.client, " cut: ", reason, " (", cut.frames, " frames, ", cut.bytes,
               " bytes queued)\n"));
  std::lock_guard lock(cuts_mu_);
  // Keeps the latest kCutsKept records by dropping the oldest first.
  if (cuts_.size() >= kCutsKept) cuts_.pop_front();
  cuts_.push_back(cut);
}

// The caller holds the client list's lock. A stream counts as caught up when both its frames and
// its bytes are within the limits. One over a limit holds the answer back only until it has waited
// kHoldMs, so a stalled reader cannot block it for good; an empty list is caught up.
bool Hub::caught_up_locked() const {
  for (const Client& c : clients_) {
    if (c.queue->queued.load(std::memory_order_relaxed) <= kHeldBacklog && c.queue->bytes() <= kHeldBytes) continue;
    if (c.queue->waiting_ms() < kHoldMs) return false;  // reading, only behind: wait for it
  }
  return true;
}

// Runs the answer at once on the calling thread if no stream is behind, otherwise keeps it for
// release_held. The list is unlocked before the answer runs.
void Hub::when_caught_up(std::function<void()> answer) {
  bool now = false;
  {
    std::lock_guard lock(clients_mu_);
    now = caught_up_locked();
  }
  if (now) {
    answer();
    return;
  }
  {
    std::lock_guard lock(held_mu_);
    held_.push_back(std::move(answer));
    held_count_.fetch_add(1, std::memory_order_release);
  }
  // The streams may have caught up meanwhile, with no round left to notice.
  release_held();
}

// Runs the kept answers once the streams have caught up, or without looking at them when `all` is
// set. The count is read first, so a call with nothing held takes no lock.
void Hub::release_held(bool all) {
  if (held_count_.load(std::memory_order_acquire) == 0) return;
  if (!all) {
    // A fan-out holding the list means another round comes soon: never wait for it here.
    std::unique_lock lock(clients_mu_, std::try_to_lock);
    if (!lock.owns_lock() || !caught_up_locked()) return;
  }
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(held_mu_);
    // Takes the whole list out under the lock and runs it afterwards, so an answer can itself call
    // when_caught_up. The count is reset under the same lock that guards its increase, which keeps
    // it in step with the list.
    ready.swap(held_);
    held_count_.store(0, std::memory_order_release);
  }
  for (auto& answer : ready) answer();
}

// The caller holds the alerts lock, which keeps number and position in the ring in the same order.
// With run id "ab12" and number 7 the id is "ab12-7".
std::string Hub::remember_alert_locked(std::string_view body) {
  if (recent_fired_alerts_.size() >= kRecentAlertCapacity) recent_fired_alerts_.pop_front();
  const std::uint64_t n = next_alert_n_++;
  recent_fired_alerts_.push_back(FiredAlert{n, now_ms(), std::string(body)});
  return concat(run_id_, "-", n);
}

// Puts the alert in the ring without sending it.
void Hub::remember_fired_alert(std::string_view body) {
  std::lock_guard lock(alerts_mu_);
  (void)remember_alert_locked(body);
}

// Does for an alert given as text what publish_alert does for a value, under the same lock and for
// the same reason; the kind is read from the text.
void Hub::fire_alert(std::string_view body) {
  std::lock_guard lock(alerts_mu_);
  const std::string id = remember_alert_locked(body);
  (void)broadcast(body, id);
}

std::vector<EventLine> Hub::alerts_missed_locked(std::string_view last_event_id) const {
  std::vector<EventLine> lines;
  // A reader without an id is new and has missed nothing.
  if (last_event_id.empty()) return lines;
  // Of this run: the alerts after it. Of another run (or not an id of ours): the whole ring of this run.
  std::uint64_t after = 0;
  // The length test asks for at least one character after the dash. "ab12-7" in run "ab12" sets
  // `after` to 7, so replay starts at alert 8.
  if (last_event_id.size() > run_id_.size() + 1 && last_event_id.starts_with(run_id_) &&
      last_event_id[run_id_.size()] == '-') {
    unsigned long long n = 0;
    if (parse_unsigned_decimal(last_event_id.substr(run_id_.size() + 1), n)) after = n;
  }
  const std::uint64_t now = now_ms();
  for (const FiredAlert& a : recent_fired_alerts_) {
    // If the clock was set back, an alert can lie in the future; min makes its age 0 instead of
    // letting the unsigned subtraction wrap and drop it as old.
    if (a.n <= after || now - std::min(now, a.at_ms) > kAlertReplayFreshMs) continue;
    auto line = std::make_shared<std::string>(concat("id: ", run_id_, "-", a.n, "\ndata: "));
    // Trims and replaces line breaks as broadcast does, so a replayed alert reads like the live
    // one.
    for (const char ch : unicode::trim(a.body)) line->push_back(ch == '\r' || ch == '\n' ? ' ' : ch);
    line->append("\n\n");
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::string> Hub::last_fired_alert() const {
  std::lock_guard lock(alerts_mu_);
  if (recent_fired_alerts_.empty()) return std::nullopt;
  return recent_fired_alerts_.back().body;
}

std::vector<std::string> Hub::recent_fired_alerts() const {
  std::lock_guard lock(alerts_mu_);
  std::vector<std::string> bodies;
  for (const FiredAlert& a : recent_fired_alerts_) bodies.push_back(a.body);
  return bodies;
}

// Sends a copy without an id and without a new entry in the ring, so a replay does not shift what
// returning readers are owed.
std::optional<std::string> Hub::replay_last_fired_alert() {
  auto last = last_fired_alert();
  if (last) broadcast_frame(*last);
  return last;
}

// Answers with the idle frame until a first now-playing frame has been remembered.
std::string Hub::last_nowplaying_json() const {
  std::lock_guard lock(nowplaying_mu_);
  return last_nowplaying_ ? *last_nowplaying_ : std::string(kIdleNowplayingFrame);
}

// Leaves out the dashboard pages' own streams, unlike the total in a Registration.
std::size_t Hub::hub_client_count() const {
  std::lock_guard lock(clients_mu_);
  return static_cast<std::size_t>(std::ranges::count_if(clients_, [](const Client& c) { return c.overlay; }));
}

// Reads each figure by itself and takes the locks one after another, so the numbers may come from
// slightly different moments. The queued maximum looks at overlays only, while the peak depth
// covers all streams.
std::string Hub::hub_status_json() const {
  const std::size_t clients = hub_client_count();
  const std::uint64_t broadcasts = broadcasts_.load();
  const std::uint64_t dropped = dropped_frames_.load();
  const std::uint64_t last_at = last_broadcast_at_.load();
  std::uint64_t max_queued = 0;
  {
    std::lock_guard lock(clients_mu_);
    for (const Client& c : clients_)
      if (c.overlay) max_queued = std::max(max_queued, c.queue->queued.load());
  }
  const std::uint64_t peak = peak_queue_depth_.load();
  // The streams cut for a full queue, oldest first: the id their "+events client #" line named, and why.
  std::string cuts = "[";
  {
    std::lock_guard lock(cuts_mu_);
    for (const Cut& c : cuts_) {
      // The text starts with "[", so a length above 1 means an entry is already there. The reason
      // goes in unescaped because record_cut picks it from three fixed phrases.
      if (cuts.size() > 1) cuts += ',';
      cuts += concat(R"({"client":)", c.client, R"(,"overlay":)", c.overlay ? "true" : "false", R"(,"at":)", c.at_ms,
                     R"(,"reason":")", c.reason, R"(","queuedFrames":)", c.frames, R"(,"queuedBytes":)", c.bytes, "}");
    }
  }
  cuts += ']';
  return concat(R"({"ok":true,"clients":)", clients, R"(,"bufferCapacity":)", SseClientQueue::kCapacity,
                R"(,"broadcasts":)", broadcasts, R"(,"droppedFrames":)", dropped, R"(,"lastBroadcastAt":)", last_at,
                R"(,"maxQueuedFrames":)", max_queued, R"(,"peakQueueDepth":)", peak, R"(,"cut":)", cuts, "}");
}

// Kinds that are not in the table share the one bit at kNamedKinds. The caller holds the client
// list's lock, which also guards the table.
std::size_t Hub::kind_bit(std::string_view kind) const {
  const auto at = std::ranges::find(kinds_, kind);
  return at == kinds_.end() ? kNamedKinds : static_cast<std::size_t>(at - kinds_.begin());
}

// Adds a kind on first use until the table is full; from then on new kinds get the shared bit.
// Entries must keep their place, since the masks of connected clients refer to it.
std::size_t Hub::intern_kind(std::string_view kind) {
  const std::size_t bit = kind_bit(kind);
  if (bit < kNamedKinds || kinds_.size() >= kNamedKinds) return bit;
  kinds_.emplace_back(kind);
  return kinds_.size() - 1;
}

// Fills the queue with missed alerts before the client joins the list, so they come ahead of live
// frames. The alerts lock is held across both steps; without it an alert fired in between would be
// lost to this reader. Missed alerts are queued whatever kinds the reader asked for.
Hub::Registration Hub::register_client(bool overlay, std::vector<std::string> skip, std::vector<std::string> changed,
                                       std::vector<std::string> only, std::string_view last_event_id) {
  auto queue = std::make_shared<SseClientQueue>(options_.steady);
  const std::uint64_t id = next_client_id_.fetch_add(1);
  std::size_t total = 0;
  {
    std::lock_guard alerts(alerts_mu_);
    for (auto& line : alerts_missed_locked(last_event_id)) {
      queue->queued.fetch_add(1);
      if (queue->try_push(std::move(line)) == SseClientQueue::Push::full) break;
    }
    std::lock_guard lock(clients_mu_);
    // Starts from all kinds, or from just those in `only`, and then takes away those in `skip`.
    // With a at bit 0 and b at bit 1, only=a,b gives 3 and skip=b leaves 1, so a kind named in
    // both is skipped.
    std::uint64_t kinds = only.empty() ? ~std::uint64_t{0} : 0;
    for (const auto& k : only) kinds |= std::uint64_t{1} << intern_kind(k);
    // A skipped kind beyond the table shares its bit with others the reader may use: it is then sent after all.
    for (const auto& k : skip)
      if (const std::size_t bit = intern_kind(k); bit < kNamedKinds) kinds &= ~(std::uint64_t{1} << bit);
    // Read before `changed` is moved into the client, as the list of last lines needs the same
    // length.
    const std::size_t tracked = changed.size();
    clients_.push_back(Client{id, queue, overlay, kinds, std::move(changed), std::vector<EventLine>(tracked)});
    total = clients_.size();
    stream_count_.store(total, std::memory_order_relaxed);
  }
  return Registration{id, std::move(queue), total};
}

// An id that is no longer listed changes nothing, which happens when the fan-out removed the
// client before its stream ended.
void Hub::unregister_client(std::uint64_t id) {
  std::lock_guard lock(clients_mu_);
  std::erase_if(clients_, [id](const Client& c) { return c.id == id; });
  stream_count_.store(clients_.size(), std::memory_order_relaxed);
}

void Hub::set_action_handler(ActionHandler handler) {
  std::lock_guard lock(action_mu_);
  action_handler_ = std::move(handler);
}

void Hub::set_lists_provider(ListsProvider provider) {
  std::lock_guard lock(lists_mu_);
  lists_provider_ = std::move(provider);
}

void Hub::set_frame_watcher(FrameWatcher watcher) {
  std::lock_guard lock(watcher_mu_);
  watched_.store(static_cast<bool>(watcher), std::memory_order_release);
  watcher_ = std::move(watcher);
}

// The handler runs under the lock: actions from several threads run one after another, and
// set_action_handler waits for a running one to end.
Result<void> Hub::run_action(std::string_view body) {
  std::lock_guard lock(action_mu_);
  if (!action_handler_) return fail("no action handler registered");
  return action_handler_(body);
}

// Without a provider the answer is an empty JSON object, so the reader still gets valid JSON.
std::string Hub::run_lists() {
  std::lock_guard lock(lists_mu_);
  if (!lists_provider_) return "{}";
  return lists_provider_();
}

// Created on first use and deliberately not deleted, so threads still running while the process
// exits do not find a destroyed hub.
Hub& process_hub() {
  static Hub* const hub = new Hub();
  return *hub;
}

FrameSink& process_frame_sink() { return process_hub(); }

// From here on, free functions for callers that hold no hub of their own.
void publish_hub_frame(std::string_view frame) { process_hub().publish_hub_frame(frame); }
void broadcast_frame(std::string_view frame) { process_hub().broadcast_frame(frame); }
void remember_fired_alert(std::string_view body) { process_hub().remember_fired_alert(body); }
std::optional<std::string> last_fired_alert() { return process_hub().last_fired_alert(); }
std::optional<std::string> replay_last_fired_alert() { return process_hub().replay_last_fired_alert(); }
std::string last_nowplaying_json() { return process_hub().last_nowplaying_json(); }
std::size_t hub_client_count() { return process_hub().hub_client_count(); }
std::string hub_status_json() { return process_hub().hub_status_json(); }
void set_action_handler(ActionHandler handler) { process_hub().set_action_handler(std::move(handler)); }
void set_lists_provider(ListsProvider provider) { process_hub().set_lists_provider(std::move(provider)); }
void set_frame_watcher(FrameWatcher watcher) { process_hub().set_frame_watcher(std::move(watcher)); }

}  // namespace gc::server
