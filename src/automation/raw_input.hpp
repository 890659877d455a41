#pragma once
// Raw keyboard and mouse input for the input overlays: while the streamer has capture switched on, every key and
// mouse event of the machine (platform/raw_input) becomes a small `input` frame on the overlays' event stream.
// The key names, the repeat suppression and the motion sums live here, the same for every back end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "base/clock.hpp"
#include "automation/automation_state.hpp"
#include "platform/raw_input/raw_input.hpp"
#include "server/frame_sink.hpp"

namespace gc::automation {

// The UI Events `code` name of a key from its Windows virtual-key code, scan code and E0 flag ("KeyA",
// "ShiftRight", "NumpadEnter"); a key without a name of its own is "VK_" and the code in hexadecimal ("VK_2C").
[[nodiscard]] std::string key_code_name(std::uint16_t vkey, std::uint16_t scan_code, bool e0);

namespace input {
struct Key {
  std::string code;
  bool down = false;
};
struct Button {
  std::string name;  // "left", "right", "middle", "x1", "x2"
  bool down = false;
};
struct Move {
  std::int32_t dx = 0, dy = 0;
};
struct Scroll {
  int direction = 0;  // +1 away from the user, -1 towards
};
}  // namespace input
using InputEvent = std::variant<input::Key, input::Button, input::Move, input::Scroll>;

// Mouse motion summed between move frames; one per capture run.
struct MovementAccumulator {
  explicit MovementAccumulator(std::chrono::steady_clock::time_point start) : last_frame(start) {}
  std::mutex mu;
  std::int32_t dx = 0, dy = 0;  // wrapping sums
  std::chrono::steady_clock::time_point last_frame;
};

// Keys, buttons and wheel steps go out one frame each; motion is summed and goes out at most every 16 ms, and only
// when the sums are not both 0.
void publish_input_event(MovementAccumulator& movement, const InputEvent& event, server::FrameSink& sink,
                         const Clock& clock);

// One raw record -> its events in order (buttons in flag order, the wheel, motion; a key down once until it is up
// again). `held` is the run's set of keys that are down.
void handle_raw_record(const platform::raw_input::RawRecord& record, std::unordered_set<std::string>& held,
                       const std::function<void(const InputEvent&)>& emit);

struct CaptureContext {
  server::FrameSink* sink = &server::process_frame_sink();
  const Clock* clock = &system_clock();  // its monotonic clock spaces the move frames
  // Told once per distinct reason why capture could not start or went on no longer.
  std::function<void(const std::string&)> report;
};

// The capture loop: drain every record, publish what it gives, wait 2 ms when nothing came; ends when the stop
// flag is set or the capture fails.
void raw_input_loop(const app::Flag& stop, platform::raw_input::RawInputCapture& capture,
                    MovementAccumulator& movement, const CaptureContext& context);

// The body of the capture thread: open, loop, and clear the running flag when the loop has ended.
void raw_input_worker(app::Flag stop, app::RunningFlag running, platform::raw_input::RawInput& source,
                      const CaptureContext& context);

// The command bodies. input_start starts one capture thread unless one runs; input_stop_cmd asks it to end.
void input_start(AutomationState& state, std::shared_ptr<platform::raw_input::RawInput> source,
                 CaptureContext context = {});
void input_stop_cmd(AutomationState& state);
[[nodiscard]] bool input_running(const AutomationState& state);

// The program's raw input (X11), and its reports: the crash log and standard error, each reason once per run.
[[nodiscard]] std::shared_ptr<platform::raw_input::RawInput> program_raw_input();
[[nodiscard]] CaptureContext program_capture_context();

}  // namespace gc::automation
