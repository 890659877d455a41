// Audio sessions on PulseAudio: the sink inputs of the default sink, each metered by a record stream on the sink's
// monitor that carries only that sink input (a monitor stream) and that the server reduces to peaks
// (PA_STREAM_PEAK_DETECT: one float per 1/60 s, the block's largest sample). The meter thread drives a
// pa_mainloop of its own in its pauses, so every request has a deadline and no thread of the client library's
// runs beside ours. Meters of a sink input are shared between enumerations, so the once-a-second re-enumeration
// keeps its streams instead of making new ones.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "platform/audio_sessions/audio_sessions.hpp"
#include "platform/audio_sessions/pulse_library.hpp"

namespace gc::platform::audio {

namespace {

using SteadyClock = std::chrono::steady_clock;

// With one channel this gives 60 floats a second, one about every 17 ms, so the silence limit
// below spans roughly six missed peaks.
constexpr std::uint32_t kPeakRate = 60;
// A meter that heard nothing for this long reads 0: its program paused or stopped.
constexpr auto kSilentAfter = std::chrono::milliseconds(100);

// The connection: main loop and context, shared by the manager and its streams so it outlives every stream.
struct Connection {
  const PulseApi* pa = nullptr;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  // The context goes before the loop because it works through the loop's API table. Either pointer
  // may be null when opening stopped halfway.
  ~Connection() {
    if (context) {
      pa->pa_context_disconnect(context);
      pa->pa_context_unref(context);
    }
    if (loop) pa->pa_mainloop_free(loop);
  }

  std::string error_text() const { return pa->pa_strerror(pa->pa_context_errno(context)); }

  // A context that is still connecting counts as usable, which lets serve_until() wait for the
  // first connection as well as for later requests.
  bool usable() const {
    const auto state = pa->pa_context_get_state(context);
    return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
  }

  // Serves the connection for up to `duration`: whatever arrives meanwhile is dispatched.
  void serve(std::chrono::milliseconds duration) {
    const auto deadline = SteadyClock::now() + duration;
    for (;;) {
      // A poll returns early when something arrives, so the time left is worked out anew on each
      // turn. The main loop takes it in microseconds and needs prepare, poll and dispatch in this
      // order.
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return;
      if (pa->pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return;
      if (pa->pa_mainloop_poll(loop) < 0) return;
      if (pa->pa_mainloop_dispatch(loop) < 0) return;
    }
  }

  // Serves until `done` holds, the connection breaks or `timeout` has passed; false unless `done` held.
  template <class Done>
  bool serve_until(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    // The condition is tested before the state and the deadline, so one that already holds
    // succeeds without a turn of the loop, even with a timeout of zero.
    while (!done()) {
      if (!usable()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      if (pa->pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
      if (pa->pa_mainloop_poll(loop) < 0) return false;
      if (pa->pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
  }

  // Waits for one request; a request that takes too long is cancelled.
  Result<void> finish(pa_operation* op, std::chrono::milliseconds timeout, const char* what) {
    // A null operation means the request could not even be sent; the reason is in the context's
    // error number.
    if (!op) return fail(std::string("PulseAudio refused to list ") + what + ": " + error_text());
    const bool done = serve_until([&] { return pa->pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    // Cancelling guarantees that the callback will not run later. The callbacks write into locals
    // of sessions(), which are gone once that method has returned the error.
    if (!done) pa->pa_operation_cancel(op);
    pa->pa_operation_unref(op);
    if (done) return {};
    if (!usable()) return fail("the connection to PulseAudio was lost: " + error_text());
    return fail(std::string("PulseAudio did not list ") + what + " in time");
  }
};

// One peak-detect stream of one sink input.
class MonitorStream {
 public:
  // Takes over the caller's reference to the stream; the destructor gives it back.
  MonitorStream(std::shared_ptr<Connection> connection, pa_stream* stream)
      : connection_(std::move(connection)), stream_(stream) {
    connection_->pa->pa_stream_set_read_callback(stream_, &MonitorStream::on_read, this);
  }
  ~MonitorStream() {
    const PulseApi* pa = connection_->pa;
    // The callback holds a raw pointer to this object, so it is removed before the stream is
    // disconnected and released.
    pa->pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa->pa_stream_disconnect(stream_);
    pa->pa_stream_unref(stream_);
  }
  MonitorStream(const MonitorStream&) = delete;
  MonitorStream& operator=(const MonitorStream&) = delete;

  bool failed() const {
    const auto state = connection_->pa->pa_stream_get_state(stream_);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
  }

  // Returns the largest sample since the previous read and starts a new maximum. If 0.2, 0.7 and
  // 0.4 arrived, this read gives 0.7; a read straight after it gives 0.7 again, and one made more
  // than 100 ms after the last data gives 0. Before the first data it gives 0 as well.
  std::optional<float> peak() {
    if (failed()) return std::nullopt;
    if (fresh_) {
      fresh_ = false;
      held_ = pending_;
      pending_ = 0.0f;
      return held_;
    }
    // Nothing since the last read: the newest peak still holds for a moment, then the program counts as silent.
    if (SteadyClock::now() - last_data_ > kSilentAfter) held_ = 0.0f;
    return held_;
  }

 private:
  static void on_read(pa_stream* stream, std::size_t, void* self_ptr) {
    auto* self = static_cast<MonitorStream*>(self_ptr);
    const PulseApi* pa = self->connection_->pa;
    // One callback may cover several fragments, so the loop goes on until the buffer is empty. An
    // empty buffer must not be dropped, hence the return before the drop.
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa->pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) {
        const std::size_t count = bytes / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) {
          float sample;
          // Copied bytewise because the buffer is untyped and its alignment is not assumed.
          std::memcpy(&sample, static_cast<const char*>(data) + i * sizeof(float), sizeof sample);
          sample = std::fabs(sample);
          // Keeps the result within 0 to 1: a sample of -1.3 counts as 1.0, and NaN or infinity is
          // skipped.
          if (std::isfinite(sample)) self->pending_ = std::max(self->pending_, std::min(sample, 1.0f));
        }
        // Set for real data and not for a hole, so a stream that delivers holes alone still falls
        // silent after the limit.
        self->fresh_ = true;
        self->last_data_ = SteadyClock::now();
      }
      pa->pa_stream_drop(stream);  // a hole (no data) is dropped the same way
    }
  }

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_;
  bool fresh_ = false;
  float pending_ = 0.0f, held_ = 0.0f;
  SteadyClock::time_point last_data_{};
};

// Holds a strong reference to the stream. The manager's map holds weak ones, so the stream is
// disconnected when its last meter goes.
class SharedMeter final : public PeakMeter {
 public:
  explicit SharedMeter(std::shared_ptr<MonitorStream> stream) : stream_(std::move(stream)) {}
  std::optional<float> peak() override { return stream_->peak(); }

 private:
  std::shared_ptr<MonitorStream> stream_;
};

// Prefers the name the client gave. Otherwise it reads the /proc link, which fails when the
// process has ended or may not be inspected; the result is then empty rather than an error.
std::string process_image(std::uint32_t pid, const char* binary) {
  if (binary && *binary) return binary;
  if (pid == 0) return {};
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

class PulseManager final : public AudioSessionManager {
 public:
  PulseManager(std::shared_ptr<Connection> connection, std::chrono::milliseconds timeout)
      : connection_(std::move(connection)), timeout_(timeout) {}

  // Makes three requests in turn, since each needs the answer before it: the default sink's name,
  // then its index and monitor, then the sink inputs on that index. Each has its own timeout, so a
  // slow server can hold the call for up to three of them.
  Result<std::vector<AudioSession>> sessions() override {
    const PulseApi* pa = connection_->pa;
    pa_context* context = connection_->context;
    // The callbacks are plain C function pointers and cannot capture, so their results travel
    // through a pointer to this struct. That works because finish() does not return while a
    // callback could still run.
    struct Found {
      std::string default_sink;
      std::optional<std::uint32_t> sink;
      std::string monitor;
      std::vector<AudioSession> sessions;
    } found;
    GC_TRY_VOID(connection_->finish(
        pa->pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* out) {
              if (info && info->default_sink_name) static_cast<Found*>(out)->default_sink = info->default_sink_name;
            },
            &found),
        timeout_, "its server"));
    if (found.default_sink.empty()) return std::vector<AudioSession>{};  // no playback device
    GC_TRY_VOID(connection_->finish(
        pa->pa_context_get_sink_info_by_name(
            context, found.default_sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* out) {
              if (eol || !info) return;
              auto* f = static_cast<Found*>(out);
              f->sink = info->index;
              f->monitor = info->monitor_source_name ? info->monitor_source_name : "";
            },
            &found),
        timeout_, "the default sink"));
    // The sink can vanish between the two requests; that counts as nothing playing. The return
    // also ensures that the sink index is set before the next callback dereferences it.
    if (!found.sink || found.monitor.empty()) return std::vector<AudioSession>{};
    struct Listing {
      const PulseApi* pa;
      Found* found;
    } listing{pa, &found};
    GC_TRY_VOID(connection_->finish(
        pa->pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* out) {
              if (eol || !info) return;
              auto* l = static_cast<Listing*>(out);
              if (info->sink != *l->found->sink) return;
              AudioSession s;
              s.id = info->index;
              if (const char* pid = l->pa->pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
                const std::string_view text(pid);
                std::uint32_t value = 0;
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                // The whole text must be a number that fits: "1234" gives 1234, while "12ab"
                // leaves 0, and /proc is then not consulted.
                if (ec == std::errc() && end == text.data() + text.size()) s.process_id = value;
              }
              s.image = process_image(
                  s.process_id, l->pa->pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY));
              l->found->sessions.push_back(std::move(s));
            },
            &listing),
        timeout_, "its playing streams"));
    // meter() records from this monitor, so a listing that found the default sink has to come
    // before the first meter.
    monitor_ = found.monitor;
    return std::move(found.sessions);
  }

  // Reuses the live stream of the session if there is one. A caller that wants to keep a stream
  // must therefore make the new meter before letting go of the old one; a failed stream is
  // replaced.
  Result<std::unique_ptr<PeakMeter>> meter(const AudioSession& session) override {
    if (auto it = streams_.find(session.id); it != streams_.end()) {
      if (auto stream = it->second.lock(); stream && !stream->failed())
        return std::unique_ptr<PeakMeter>(std::make_unique<SharedMeter>(std::move(stream)));
    }
    const PulseApi* pa = connection_->pa;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kPeakRate, 1};
    pa_stream* raw = pa->pa_stream_new(connection_->context, "glowcast level meter", &format, nullptr);
    if (!raw) return fail("PulseAudio refused a meter stream: " + connection_->error_text());
    // Wrapped at once, so that the early returns below release the stream through the destructor.
    auto stream = std::make_shared<MonitorStream>(connection_, raw);
    // The choice of sink input has to be made before the stream is connected.
    if (pa->pa_stream_set_monitor_stream(raw, session.id) < 0)
      return fail("PulseAudio refused to meter stream " + std::to_string(session.id));
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);  // every field "the server's choice"...
    attr.fragsize = sizeof(float);  // ...but each peak as soon as it is measured
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT |
                                                      PA_STREAM_ADJUST_LATENCY);
    // Success here means that the request is under way. A later refusal by the server shows as a
    // failed stream, whose peak() then returns nothing.
    if (pa->pa_stream_connect_record(raw, monitor_.c_str(), &attr, flags) < 0)
      return fail("PulseAudio refused a meter stream: " + connection_->error_text());
    streams_[session.id] = stream;
    // Sweeps out sessions that have gone, or the map would grow with each new program. The new
    // entry survives because `stream` still holds it.
    std::erase_if(streams_, [](const auto& entry) { return entry.second.expired(); });
    return std::unique_ptr<PeakMeter>(std::make_unique<SharedMeter>(std::move(stream)));
  }

  Result<void> pause(std::chrono::milliseconds duration) override {
    // Meter data is dispatched while the loop is being served, so without regular pauses the peaks
    // would go stale and read 0.
    connection_->serve(duration);
    if (!connection_->usable()) return fail("the connection to PulseAudio was lost: " + connection_->error_text());
    return {};
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::chrono::milliseconds timeout_;
  std::string monitor_;
  std::map<std::uint32_t, std::weak_ptr<MonitorStream>> streams_;
};

class PulseDevices final : public AudioDevices {
 public:
  PulseDevices(std::string server, std::chrono::milliseconds timeout) : server_(std::move(server)), timeout_(timeout) {}

  Result<std::unique_ptr<AudioSessionManager>> open_default_output() override {
    const auto& api = pulse_api();
    if (!api) return std::unexpected(api.error());
    // Filled step by step; on an early return the destructor frees whatever had been created by
    // then.
    auto connection = std::make_shared<Connection>();
    connection->pa = *api;
    connection->loop = connection->pa->pa_mainloop_new();
    if (!connection->loop) return fail("could not connect to PulseAudio: no main loop");
    connection->context =
        connection->pa->pa_context_new(connection->pa->pa_mainloop_get_api(connection->loop), "glowcast");
    if (!connection->context) return fail("could not connect to PulseAudio: no context");
    if (connection->pa->pa_context_connect(connection->context, server_.empty() ? nullptr : server_.c_str(),
                                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fail("could not connect to PulseAudio: " + connection->error_text());
    const bool ready = connection->serve_until(
        [&] { return connection->pa->pa_context_get_state(connection->context) == PA_CONTEXT_READY; }, timeout_);
    if (!ready) {
      // Tells a refused or broken connection, which has an error text, from a server that stayed
      // silent until the timeout.
      if (!connection->usable()) return fail("could not connect to PulseAudio: " + connection->error_text());
      return fail("could not connect to PulseAudio: it did not answer in time");
    }
    return std::unique_ptr<AudioSessionManager>(std::make_unique<PulseManager>(std::move(connection), timeout_));
  }

 private:
  std::string server_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

// Stores the settings and does not connect yet, so a missing library or server is reported by
// open_default_output().
std::shared_ptr<AudioDevices> make_pulse_audio_devices(std::string server, std::chrono::milliseconds timeout) {
  return std::make_shared<PulseDevices>(std::move(server), timeout);
}

}  // namespace gc::platform::audio
