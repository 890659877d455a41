/*
 * Checks how capture regions and capture sessions are read, written and moved between states. The
 * region tests parse JSON text into a generic value, pass it to the region reader and compare
 * either the record or the exact error text. The session tests drive one record through begin,
 * fail, retry and complete, and the order matters because a retry is accepted only from the failed
 * state. Session ids draw on a sequence shared by successive begin calls, so the tests compare
 * sequence numbers relative to each other rather than to a fixed number.
 */
#include "model/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::CaptureSession;
using model::CaptureState;
using model::Region;

TEST(RegionRecord, reader_table) {
  struct Case {
    const char* value;
    const char* error;  // nullptr: reads
  };
  const std::vector<Case> cases = {
      {R"({"x":0,"y":0,"w":1,"h":1})", nullptr},
      {"[0,0,1,1]", nullptr},
      {R"({"x":0.1,"y":0.2,"w":0.3})", "missing field `h`"},
      {R"({"other":1})", "missing field `x`"},
      {"[0,0,1]", "invalid length 3, expected struct Region with 4 elements"},
      {"[0,0,1,1,1]", "invalid length 5, expected fewer elements in array"},
      {R"({"x":"0.5","y":0,"w":1,"h":1})", "invalid type: string \"0.5\", expected f32"},
      {R"({"x":null,"y":0,"w":1,"h":1})", "invalid type: null, expected f32"},
      {"0.5", "invalid type: floating point `0.5`, expected struct Region"},
  };
  for (const auto& c : cases) {
    // The rows that read successfully must all describe the region 0, 0, 1, 1, because the loop
    // compares them with that one value.
    auto r = model::region_from_json_ref(parse(c.value));
    if (expect_read(r, c.error, c.value)) {
      EXPECT_EQ(*r, (Region{0, 0, 1, 1})) << c.value;
    }
  }
  // 1e300 lies far above the largest 32-bit float, about 3.4e38, so narrowing gives an infinity
  // with the sign kept. The read still succeeds.
  auto big = model::region_from_json(parse("[1e300,-1e300,0,0]")).value();
  EXPECT_TRUE(std::isinf(big.x) && big.x > 0);
  EXPECT_TRUE(std::isinf(big.y) && big.y < 0);
}

TEST(RegionRecord, value_form_keeps_the_shortest_32_bit_digits_and_reads_back) {
  // The fields are 32-bit floats. Widening 0.48f to a double and printing that would give digits
  // near 0.47999999, so the writer has to choose the short decimal that reads back to the same
  // float.
  const json::Value v = model::region_to_json(model::initial_chest_region());
  EXPECT_EQ(json::write_json_compact(v), R"({"h":0.48,"w":0.4,"x":0.34,"y":0.24})");
  EXPECT_EQ(model::region_from_json(v).value(), model::initial_chest_region());

  // JSON has no infinity or NaN, so both are written as null. This form does not read back, since
  // the region reader refuses null for a coordinate.
  const Region odd{std::numeric_limits<float>::infinity(), std::nanf(""), 0, 1};
  EXPECT_EQ(json::write_json_compact(model::region_to_json(odd)), R"({"h":1.0,"w":0.0,"x":null,"y":null})");
}

TEST(CaptureSessionRecord, initial_record_and_state_words) {
  // Absent optionals are written as null, and the keys keep record order instead of the sorted
  // order of the region's value form.
  EXPECT_EQ(model::write_capture_session_compact(CaptureSession{}),
            R"({"session_id":null,"trigger":null,"state":"idle","started_at":null,"updated_at":null,"last_error":null,"retry_count":0})");
  const std::vector<std::pair<CaptureState, const char*>> words = {{CaptureState::idle, "\"idle\""},
                                                                   {CaptureState::requested, "\"requested\""},
                                                                   {CaptureState::recovering, "\"recovering\""},
                                                                   {CaptureState::saved, "\"saved\""},
                                                                   {CaptureState::failed, "\"failed\""}};
  for (const auto& [state, word] : words) EXPECT_EQ(model::write_capture_state(state), word);
}

TEST(CaptureSessionRecord, error_text_is_bounded_on_a_character_boundary) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string input;
    std::string expected;
  };
  // The limit is 512 bytes including the three dots, which leaves 509 for text: 600 bytes become
  // 509 + 3. In the last row 507 + 2 bytes fill the 509 exactly, so the é stays whole. In the row
  // before it the cut moves back to 508, giving 511 bytes.
  const std::vector<Case> cases = {
      {std::string(512, 'a'), std::string(512, 'a')},
      {std::string(600, 'b'), std::string(509, 'b') + "..."},
      // 508 ASCII bytes then é (2 bytes): the 509-byte cut would split é, so it moves back before it.
      {std::string(508, 'c') + e_acute + "tail", std::string(508, 'c') + "..."},
      {std::string(507, 'd') + e_acute + std::string(10, 'x'), std::string(507, 'd') + e_acute + "..."},
  };
  for (const auto& c : cases) {
    const std::string bounded = model::bound_capture_error(c.input);
    EXPECT_EQ(bounded, c.expected);
    EXPECT_LE(bounded.size(), model::kCaptureErrorMaxBytes);
  }
}

TEST(CaptureSessionRecord, transitions) {
  CaptureSession s = model::begin_capture_session("manual", 1700000000123);
  ASSERT_TRUE(s.session_id.has_value());
  EXPECT_TRUE(s.session_id->starts_with("capture-1700000000123-"));
  EXPECT_EQ(s.state, CaptureState::requested);
  EXPECT_EQ(s.started_at, 1700000000123);
  EXPECT_EQ(s.updated_at, 1700000000123);

  // The sequence grows by one per request, whatever the times.
  const CaptureSession next = model::begin_capture_session("automatic", -5);
  // The sequence is whatever follows the last hyphen, so the time in the middle of the id does not
  // affect it.
  const auto seq = [](const CaptureSession& c) { return std::stoull(c.session_id->substr(c.session_id->rfind('-') + 1)); };
  EXPECT_EQ(seq(next), seq(s) + 1);
  // A negative time is clamped to 0 in both the id and the start time.
  EXPECT_TRUE(next.session_id->starts_with("capture-0-"));
  EXPECT_EQ(next.started_at, 0);

  // A retry needs a failed request.
  const CaptureSession before = s;
  // A refusal must leave the whole record alone, including the update time, which would otherwise
  // become 5.
  auto refused = model::retry_capture_session(s, 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "no failed capture is available to retry");
  EXPECT_EQ(s, before);

  // Failing stores the bounded error text, 600 bytes cut to 512, and keeps the original start
  // time.
  model::fail_capture_session(s, std::string(600, 'e'), 1700000000200);
  EXPECT_EQ(s.state, CaptureState::failed);
  EXPECT_EQ(s.last_error->size(), 512u);
  EXPECT_EQ(s.started_at, 1700000000123);

  ASSERT_TRUE(model::retry_capture_session(s, 1700000000300).has_value());
  EXPECT_EQ(s.state, CaptureState::recovering);
  EXPECT_EQ(s.retry_count, 1u);
  EXPECT_EQ(s.updated_at, 1700000000300);

  // Completion clears the stored error, and the saved state then refuses a retry just as a fresh
  // request does.
  model::complete_capture_session(s, 1700000000400);
  EXPECT_EQ(s.state, CaptureState::saved);
  EXPECT_FALSE(s.last_error.has_value());
  EXPECT_EQ(model::retry_capture_session(s, 1).error().message, "no failed capture is available to retry");

  // A session that never began can still be marked failed. It passes the state check and is then
  // refused for its missing id, again unchanged.
  CaptureSession no_id;
  model::fail_capture_session(no_id, "boom", 1);
  const CaptureSession failed_no_id = no_id;
  EXPECT_EQ(model::retry_capture_session(no_id, 2).error().message, "failed capture has no session id");
  EXPECT_EQ(no_id, failed_no_id);

  CaptureSession saturated = model::begin_capture_session("manual", 1);
  model::fail_capture_session(saturated, "x", 1);
  // The count is set to the largest 32-bit value by hand. The retry still succeeds and the count
  // stays there; wrapping would make it 0.
  saturated.retry_count = 4294967295u;
  ASSERT_TRUE(model::retry_capture_session(saturated, 2).has_value());
  EXPECT_EQ(saturated.retry_count, 4294967295u);
}

}  // namespace
}  // namespace gc::model_test
