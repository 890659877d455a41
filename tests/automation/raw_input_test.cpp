// Raw input above the platform layer: key names, the frames each record makes (repeat suppression, button order,
// wheel direction, absolute motion left out), the motion sums, and the capture thread's start, stop and failure.
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_test_support.hpp"
#include "automation/raw_input.hpp"
#include "server/frame_sink.hpp"

namespace gc::automation {
namespace {

namespace rw = platform::raw_input;
using std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;

TEST(KeyCodeName, names_keys_as_the_ui_events_code_standard) {
  struct Case {
    std::uint16_t vkey, scan;
    bool e0;
    const char* name;
  };
  // The scan code and the E0 prefix settle what the virtual key leaves open: 0x10 is ShiftLeft
  // with scan 0x2A and ShiftRight with 0x36, whatever E0 says, while 0x11, 0x12 and 0x0D change
  // their name with E0. Sided codes such as 0xA0 must agree with these. A key that has no name of
  // its own comes out as VK_ and two hex digits, such as VK_0C.
  const Case cases[] = {
      {0x41, 0x1E, false, "KeyA"},          {0x5A, 0x2C, false, "KeyZ"},
      {0x30, 0x0B, false, "Digit0"},        {0x39, 0x0A, false, "Digit9"},
      {0x60, 0x52, false, "Numpad0"},       {0x69, 0x49, false, "Numpad9"},
      {0x70, 0x3B, false, "F1"},            {0x87, 0x76, false, "F24"},
      {0x10, 0x2A, false, "ShiftLeft"},     {0x10, 0x36, false, "ShiftRight"},
      {0x10, 0x36, true, "ShiftRight"},     {0x11, 0x1D, false, "ControlLeft"},
      {0x11, 0x1D, true, "ControlRight"},   {0x12, 0x38, false, "AltLeft"},
      {0x12, 0x38, true, "AltRight"},       {0x0D, 0x1C, false, "Enter"},
      {0x0D, 0x1C, true, "NumpadEnter"},    {0xA0, 0x2A, false, "ShiftLeft"},
      {0xA1, 0x36, false, "ShiftRight"},    {0xA3, 0x1D, true, "ControlRight"},
      {0xA5, 0x38, true, "AltRight"},       {0x24, 0x47, true, "Home"},
      {0x24, 0x47, false, "Home"},  // the number pad's 7 with Num Lock off
      {0x25, 0x4B, true, "ArrowLeft"},      {0x2E, 0x53, true, "Delete"},
      {0x5B, 0x5B, true, "MetaLeft"},       {0x5C, 0x5C, true, "MetaRight"},
      {0x6A, 0x37, false, "NumpadMultiply"}, {0x6F, 0x35, true, "NumpadDivide"},
      {0x6E, 0x53, false, "NumpadDecimal"}, {0xBA, 0x27, false, "Semicolon"},
      {0xC0, 0x29, false, "Backquote"},     {0xDE, 0x28, false, "Quote"},
      {0x20, 0x39, false, "Space"},         {0x13, 0x45, false, "Pause"},
      {0x2C, 0x37, true, "VK_2C"},          {0x90, 0x45, false, "VK_90"},
      {0x0C, 0x4C, false, "VK_0C"},         {0xE2, 0x56, false, "VK_E2"},
      {0x5D, 0x5D, true, "VK_5D"},          {0x6C, 0x00, false, "VK_6C"},
  };
  for (const Case& c : cases) EXPECT_EQ(key_code_name(c.vkey, c.scan, c.e0), c.name) << std::hex << c.vkey;
}

// The Linux keys the X layer reads become the records whose names the overlays expect.
TEST(KeyCodeName, linux_key_codes_give_the_names_of_those_keys) {
  struct Case {
    std::uint16_t linux_code;
    const char* name;
  };
  // Two steps are checked as one: the code becomes a record, and the record's fields go into
  // key_code_name. Codes 99 and 69 end as VK_2C and VK_90, the same fallback names that the table
  // above expects.
  const Case cases[] = {{30, "KeyA"}, {16, "KeyQ"}, {11, "Digit0"}, {42, "ShiftLeft"}, {54, "ShiftRight"},
                        {29, "ControlLeft"}, {97, "ControlRight"}, {56, "AltLeft"}, {100, "AltRight"},
                        {28, "Enter"}, {96, "NumpadEnter"}, {98, "NumpadDivide"}, {82, "Numpad0"},
                        {103, "ArrowUp"}, {111, "Delete"}, {125, "MetaLeft"}, {99, "VK_2C"}, {69, "VK_90"},
                        {88, "F12"}, {194, "F24"}, {119, "Pause"}, {41, "Backquote"}, {43, "Backslash"}};
  for (const Case& c : cases) {
    const auto r = rw::keyboard_record_for_linux_code(c.linux_code);
    EXPECT_EQ(key_code_name(r.vkey, r.make_code, r.flags & rw::kKeyE0), c.name) << c.linux_code;
  }
  EXPECT_EQ(rw::keyboard_record_for_linux_code(240).vkey, 0);  // no Windows counterpart: not a key at all
  EXPECT_EQ(rw::keyboard_record_for_linux_code(9000).vkey, 0);
}

// Flags of 0 mean a press; kKeyBreak makes the same key a release.
rw::KeyboardRecord key(std::uint16_t vkey, std::uint16_t scan, std::uint16_t flags = 0) { return {vkey, scan, flags}; }
// The zeros are the movement flags and the two steps, so these records give button or wheel frames
// without motion.
rw::MouseRecord buttons(std::uint16_t flags, std::int16_t data = 0) { return {0, flags, data, 0, 0}; }

// Frames of a record sequence, with the clock standing still after a first move frame's interval (so motion, when a
// case has any, goes out at once per record).
// A monotonic clock that reads `now`.
struct StillClock final : Clock {
  // Moves only when a test assigns it, which makes the 16 ms window exact instead of dependent on
  // the machine.
  Instant now{};
  [[nodiscard]] std::int64_t unix_ms() const override { return 0; }
  [[nodiscard]] Instant steady_now() const override { return now; }
};

std::vector<std::string> frames_of(const std::vector<rw::RawRecord>& records) {
  server::CollectingFrameSink sink;
  StillClock clock;
  // Has to be built before the clock moves on, since its first window starts at the time given
  // here.
  MovementAccumulator movement(clock.now);
  // A whole window has then passed, so the first motion goes out instead of staying in the sums. A
  // later motion in the same sequence would wait, as the window restarts with each motion frame
  // and this clock stays put.
  clock.now += milliseconds(16);
  // Lives across the whole sequence, because telling a repeat from a first press needs the keys
  // already down.
  std::unordered_set<std::string> held;
  for (const auto& r : records)
    handle_raw_record(r, held, [&](const InputEvent& e) { publish_input_event(movement, e, sink, clock); });
  return sink.frames();
}

TEST(RawInputRecords, each_record_gives_the_frames_the_overlays_read) {
  const std::string a_down = R"({"code":"KeyA","dev":"key","down":true,"t":"input"})";
  const std::string a_up = R"({"code":"KeyA","dev":"key","down":false,"t":"input"})";
  struct Case {
    const char* what;
    std::vector<rw::RawRecord> records;
    std::vector<std::string> frames;
  };
  // The second and third A find the key already held and are dropped. The two Shift records share
  // virtual key 0x10 and yet are held as separate names. The button flags are combined out of
  // order but come out left, right, middle, x1, x2. The wheel keeps only the sign, so deltas of
  // 120 and 240 both give 1. The tablet's 30000 and 31000 are positions, which would be huge jumps
  // if taken as steps.
  const Case cases[] = {
      {"a held key repeats: one down, one up",
       {key('A', 0x1E), key('A', 0x1E), key('A', 0x1E), key('A', 0x1E, rw::kKeyBreak)},
       {a_down, a_up}},
      {"a release of a key that is not down gives nothing", {key('B', 0x30, rw::kKeyBreak)}, {}},
      {"the two Shift keys are held apart",
       {key(0x10, 0x2A), key(0x10, 0x36), key(0x10, 0x2A, rw::kKeyBreak)},
       {R"({"code":"ShiftLeft","dev":"key","down":true,"t":"input"})",
        R"({"code":"ShiftRight","dev":"key","down":true,"t":"input"})",
        R"({"code":"ShiftLeft","dev":"key","down":false,"t":"input"})"}},
      {"key codes 0 and FF are not keys", {key(0, 0x1E), key(0xFF, 0x1E)}, {}},
      {"buttons of one record in flag order, downs and ups",
       {buttons(rw::kButton5Up | rw::kRightDown | rw::kLeftUp | rw::kButton4Down | rw::kMiddleUp)},
       {R"({"btn":"left","dev":"mouse","down":false,"t":"input"})",
        R"({"btn":"right","dev":"mouse","down":true,"t":"input"})",
        R"({"btn":"middle","dev":"mouse","down":false,"t":"input"})",
        R"({"btn":"x1","dev":"mouse","down":true,"t":"input"})",
        R"({"btn":"x2","dev":"mouse","down":false,"t":"input"})"}},
      {"a wheel turn away is 1, two notches in one record still one frame",
       {buttons(rw::kWheel, 120), buttons(rw::kWheel, 240)},
       {R"({"dev":"mouse","scroll":1,"t":"input"})", R"({"dev":"mouse","scroll":1,"t":"input"})"}},
      {"a wheel turn towards the user is -1", {buttons(rw::kWheel, -120)},
       {R"({"dev":"mouse","scroll":-1,"t":"input"})"}},
      {"a wheel flag without a delta, or a delta without the flag, is nothing",
       {buttons(rw::kWheel, 0), buttons(0, 120)}, {}},
      {"a button, then the wheel, then motion, all from one record",
       {rw::MouseRecord{0, rw::kLeftDown | rw::kWheel, -120, 4, -2}},
       {R"({"btn":"left","dev":"mouse","down":true,"t":"input"})", R"({"dev":"mouse","scroll":-1,"t":"input"})",
        R"({"dev":"mouse","dx":4,"dy":-2,"t":"input"})"}},
      {"a tablet's absolute positions give its buttons, never motion",
       {rw::MouseRecord{rw::kMoveAbsolute, rw::kLeftDown, 0, 30000, 12000},
        rw::MouseRecord{rw::kMoveAbsolute, 0, 0, 31000, 12500}},
       {R"({"btn":"left","dev":"mouse","down":true,"t":"input"})"}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames_of(c.records), c.frames) << c.what;
}

class MotionSums : public ::testing::Test {
 protected:
  void move(std::int32_t dx, std::int32_t dy) { publish_input_event(movement, input::Move{dx, dy}, sink, clock); }
  void at(int ms) { clock.now = start + milliseconds(ms); }

  Instant start{};
  StillClock clock;
  MovementAccumulator movement{start};
  server::CollectingFrameSink sink;
};

TEST_F(MotionSums, steps_within_16_ms_wait_and_go_out_as_one_sum) {
  // Five moves of 3 make 15, the (1, 1) at 15 ms makes it 16 and 1, and the move at 16 ms makes it
  // 19 and 1. Reaching 16 ms exactly is enough to send, and the move that reaches it is part of
  // the sum.
  for (int ms : {0, 2, 5, 8, 10}) {
    at(ms);
    move(3, 0);
  }
  EXPECT_TRUE(sink.frames().empty());
  at(15);
  move(1, 1);
  EXPECT_TRUE(sink.frames().empty());
  at(16);
  move(3, 0);
  EXPECT_EQ(sink.frames(), std::vector<std::string>{R"({"dev":"mouse","dx":19,"dy":1,"t":"input"})"});
  // The next frame counts from this one.
  at(31);
  move(2, 2);
  // Now 32 - 16 = 16 ms have passed since the last frame, where 31 gave only 15, so both moves go
  // out together as 2 + 0 and 2 + 1.
  at(32);
  move(0, 1);
  EXPECT_EQ(sink.frames().back(), R"({"dev":"mouse","dx":2,"dy":3,"t":"input"})");
}

TEST_F(MotionSums, there_and_back_within_one_window_sends_nothing) {
  at(3);
  move(5, -2);
  at(20);
  // The window is over, but the sums are 5 - 5 = 0 and -2 + 2 = 0, and a zero sum is dropped
  // rather than sent as a frame without movement.
  move(-5, 2);
  EXPECT_TRUE(sink.frames().empty());
  at(40);
  move(1, 0);  // the sums started again from 0
  EXPECT_EQ(sink.frames(), std::vector<std::string>{R"({"dev":"mouse","dx":1,"dy":0,"t":"input"})"});
}

TEST_F(MotionSums, sums_wrap_like_32_bit_steps) {
  at(1);
  move(INT32_MAX, INT32_MIN);
  at(20);
  // One step past either limit wraps: 2147483647 + 1 becomes -2147483648, and -2147483648 - 1
  // becomes 2147483647. Overflow in signed 32-bit addition is undefined in C++, so the summing
  // must not rely on it.
  move(1, -1);
  EXPECT_EQ(sink.frames(),
            std::vector<std::string>{R"({"dev":"mouse","dx":-2147483648,"dy":2147483647,"t":"input"})"});
}

// The capture thread, driven through the command bodies with the fake layer.
class CaptureThread : public ::testing::Test {
 protected:
  CaptureThread() {
    context.sink = &sink;
    // Runs on the capture thread while the test may read the list, hence the mutex.
    context.report = [this](const std::string& reason) {
      std::lock_guard lock(mu);
      reports.push_back(reason);
    };
  }
  // The thread writes to sink and reports, and stopping is only a request, so the wait lets it
  // finish before those members are destroyed.
  ~CaptureThread() override {
    input_stop_cmd(*state.state);
    wait_for([&] { return !input_running(*state.state); });
  }
  template <class Pred>
  void wait_for(Pred done) {
    // Waits for the thread's progress; a broken thread fails the check after it, it does not hang the run.
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(milliseconds(1));
  }
  std::vector<std::string> reported() {
    std::lock_guard lock(mu);
    return reports;
  }

  testing::StateFixture state;
  std::shared_ptr<rw::FakeRawInput> fake = std::make_shared<rw::FakeRawInput>();
  server::CollectingFrameSink sink;
  CaptureContext context;
  std::mutex mu;
  std::vector<std::string> reports;
};

TEST_F(CaptureThread, a_second_start_while_running_starts_nothing_and_stop_ends_the_capture) {
  fake->push({key('A', 0x1E)});
  input_start(*state.state, fake, context);
  input_start(*state.state, fake, context);
  EXPECT_TRUE(input_running(*state.state));
  wait_for([&] { return sink.frames().size() == 1; });
  EXPECT_EQ(sink.frames(), std::vector<std::string>{R"({"code":"KeyA","dev":"key","down":true,"t":"input"})"});
  // Read after the first frame arrived, when the thread must have opened the layer; a second
  // capture would make this 2.
  EXPECT_EQ(fake->opens(), 1);

  input_stop_cmd(*state.state);
  wait_for([&] { return !input_running(*state.state); });
  EXPECT_FALSE(input_running(*state.state));
  EXPECT_EQ(fake->closes(), 1);  // closed before the flag said "off"

  // A new run starts with no key held: the A that was down is news again.
  fake->push({key('A', 0x1E)});
  input_start(*state.state, fake, context);
  // The sink is not emptied between runs, so the second press of A brings it from 1 to 2.
  wait_for([&] { return sink.frames().size() == 2; });
  EXPECT_EQ(sink.frames().size(), 2u);
  EXPECT_EQ(fake->opens(), 2);
  EXPECT_TRUE(reported().empty());
}

TEST_F(CaptureThread, a_capture_that_cannot_open_or_goes_away_ends_and_says_why) {
  fake->fail_next_open("raw input needs an X11 display, and DISPLAY is not set");
  input_start(*state.state, fake, context);
  wait_for([&] { return !input_running(*state.state); });
  EXPECT_FALSE(input_running(*state.state));
  // Can be compared right after the running flag drops, because the reason has to be reported
  // before that.
  EXPECT_EQ(reported(), std::vector<std::string>{"raw input needs an X11 display, and DISPLAY is not set"});

  fake->fail_next_drain("the connection to the X display was lost");
  input_start(*state.state, fake, context);
  wait_for([&] { return !input_running(*state.state); });
  EXPECT_FALSE(input_running(*state.state));
  // Counts the second run only: the first never opened, so it had nothing to close.
  EXPECT_EQ(fake->closes(), 1);
  EXPECT_EQ(reported().back(), "the connection to the X display was lost");
}

TEST(CaptureLoop, waits_only_when_a_round_took_nothing_and_stops_at_the_flag) {
  auto fake = std::make_shared<rw::FakeRawInput>();
  fake->push({key('A', 0x1E)});
  fake->push({key('A', 0x1E, rw::kKeyBreak)});
  fake->push({});
  fake->push({buttons(rw::kWheel, 120)});
  app::Flag stop;
  // The loop runs on the test's own thread, so the stop has to come from inside it. Rounds one and
  // two take the press and the release, the empty third brings wait 1, the fourth takes the wheel
  // turn, and the dry fifth brings wait 2, which sets the flag.
  fake->on_wait([&](int waits) {
    if (waits == 2) stop.store(true);
  });
  server::CollectingFrameSink sink;
  CaptureContext context;
  context.sink = &sink;
  auto capture = fake->open();
  ASSERT_TRUE(capture);
  MovementAccumulator movement{Instant{}};
  raw_input_loop(stop, **capture, movement, context);
  EXPECT_EQ(fake->waits(), 2);  // after the empty round, and after the queue ran dry
  EXPECT_EQ(sink.frames().size(), 3u);
}

}  // namespace
}  // namespace gc::automation
