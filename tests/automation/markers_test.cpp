/*
 * Checks how stream markers are added, read back and cleared, using a real JSON file under a
 * temporary root, a fake Twitch and a clock that stands still. Signing in means writing the token
 * file, so a test sets up the token and the fake's script first, then calls add_stream_marker and
 * compares its answer with the file. That file is the shared state: a marker is stored whether or
 * not Twitch gives a position, and content that is no array counts as no markers.
 */
#include "automation/markers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_auth.hpp"
#include "listener/twitch_fake.hpp"

namespace gc::automation {
namespace {

using json::Value;
using test::put;
using test::slurp;

class Markers : public ::testing::Test {
 protected:
  test::TempDir dir{"gc-markers"};
  // Taken from dir, so it has to be declared after it: members are initialised in declaration
  // order.
  std::filesystem::path root = dir.path();
  ManualClock clock{1'700'000'000'123};

  // No script here lists the default refresh token, so a rejected access token cannot be renewed.
  // A failed ASSERT in this helper ends only the helper, not the test that called it.
  void sign_in(const std::string& access, const std::string& refresh = "ref-unknown") {
    ASSERT_TRUE(listener::save_twitch_tokens(listener::token_file_path(root), {access, refresh}));
  }
  // Parses the file directly, because get_markers would turn unreadable content into an empty
  // array and hide it.
  Value stored() { return json::json_from_text(slurp(markers_path(root))).value(); }
};

TEST_F(Markers, a_blank_client_id_trims_the_label_saves_locally_and_calls_nobody) {
  listener::TwitchFake fake(Value{{"access_tokens", {"tok"}}});
  ASSERT_TRUE(fake.ok());
  // With a usable token in place, only the blank client id can be what keeps the request from
  // going out.
  sign_in("tok");
  struct Case {
    std::string client_id, label, saved_label;
  };
  const std::vector<Case> cases = {
      {"", "  boss down \t", "boss down"},
      {"   ", "", ""},
      {"", " \n ", ""},
  };
  // Grows with the cases: the file is not cleared between them, so it must hold the markers in the
  // order they were added.
  Value expected = Value::array();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto marker = add_stream_marker(root, c.client_id, c.label, clock);
    ASSERT_TRUE(marker) << marker.error().message;
    const Value want{{"at", 1'700'000'000'123}, {"label", c.saved_label}, {"twitch_sec", nullptr}};
    EXPECT_EQ(*marker, want);
    expected.push_back(want);
  }
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(slurp(markers_path(root)), json::write_json_pretty(expected));
  EXPECT_EQ(fake.unclaimed_requests(), std::vector<std::string>{});
}

TEST_F(Markers, twitch_gives_the_position_and_any_failure_on_the_way_leaves_it_null) {
  struct Case {
    const char* name;
    Value script;
    bool signed_in;
    Value twitch_sec;
  };
  const std::vector<Case> cases = {
      {"connected", {{"access_tokens", {"tok"}}, {"marker_position", 77}}, true, 77},
      {"token rejected, refresh refused", Value::object(), true, nullptr},
      {"not signed in", {{"access_tokens", {"tok"}}}, false, nullptr},
      {"helix refuses the marker", {{"access_tokens", {"tok"}}, {"marker_status", 500}}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one root. A token file left by an earlier case would sign in the "not signed
    // in" one, and an old marker would make the stored array longer than one.
    std::filesystem::remove(markers_path(root));
    std::filesystem::remove(listener::token_file_path(root));
    if (c.signed_in) sign_in("tok");
    listener::TwitchFake fake(c.script);
    ASSERT_TRUE(fake.ok());
    // Both arguments carry outer spaces so the request can show the trimming.
    auto marker = add_stream_marker(root, " cid ", "  clutch round ", clock);
    ASSERT_TRUE(marker) << marker.error().message;
    EXPECT_EQ((*marker)["twitch_sec"], c.twitch_sec);
    EXPECT_EQ(stored(), Value::array({*marker})) << "the marker is saved either way";
    if (c.twitch_sec.is_number()) {
      auto request = fake.request("/helix/streams/markers");
      ASSERT_TRUE(request);
      EXPECT_EQ(json::json_from_text((*request)["body"].get<std::string>()).value(),
                (Value{{"description", "clutch round"}, {"user_id", "141981764"}}));
      EXPECT_EQ((*request)["headers"]["client-id"], "cid");
    }
  }
}

TEST_F(Markers, a_blank_label_is_stored_empty_and_only_the_twitch_marker_is_described) {
  sign_in("tok");
  listener::TwitchFake fake(Value{{"access_tokens", {"tok"}}, {"marker_position", 12}});
  ASSERT_TRUE(fake.ok());
  auto marker = add_stream_marker(root, "cid", " \t ", clock);
  ASSERT_TRUE(marker) << marker.error().message;
  const Value want{{"at", 1'700'000'000'123}, {"label", ""}, {"twitch_sec", 12}};
  EXPECT_EQ(*marker, want);
  EXPECT_EQ(stored(), Value::array({want}));
  auto request = fake.request("/helix/streams/markers");
  ASSERT_TRUE(request);
  EXPECT_EQ(json::json_from_text((*request)["body"].get<std::string>()).value(),
            (Value{{"description", "glowcast marker"}, {"user_id", "141981764"}}));
}

TEST_F(Markers, a_file_that_holds_no_array_is_answered_as_none_and_replaced_by_the_next_marker) {
  EXPECT_EQ(get_markers(root), Value::array());
  put(markers_path(root), R"({"not":"a list"})");
  EXPECT_EQ(get_markers(root), Value::array());
  auto marker = add_stream_marker(root, "", "x", clock);
  ASSERT_TRUE(marker);
  EXPECT_EQ(get_markers(root), Value::array({*marker}));
  put(markers_path(root), "garbage");
  EXPECT_EQ(get_markers(root), Value::array());
  clear_markers(root);
  clear_markers(root);
  EXPECT_FALSE(std::filesystem::exists(markers_path(root)));
  EXPECT_EQ(get_markers(root), Value::array());
}

TEST_F(Markers, a_marker_that_could_not_be_written_is_an_error) {
  put(markers_path(root) / "inside", "x");  // a folder where the file should be
  auto marker = add_stream_marker(root, "", "lost", clock);
  ASSERT_FALSE(marker);
  EXPECT_THAT(marker.error().message, ::testing::StartsWith("write markers.json: "));
}

TEST_F(Markers, markers_added_from_eight_threads_at_once_are_all_kept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Labels differ over all threads, as i stays below 100: thread 3 writes 300 to 324.
      // Overlapping read-and-rewrite rounds would lose markers and leave fewer than 8 * 25 = 200.
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(add_stream_marker(root, "", std::to_string(t * 100 + i), clock));
    });
  for (auto& t : threads) t.join();
  const Value list = get_markers(root);
  ASSERT_EQ(list.size(), 200u);
  std::set<std::string> labels;
  for (const auto& m : list) labels.insert(m["label"].get<std::string>());
  EXPECT_EQ(labels.size(), 200u);
}

}  // namespace
}  // namespace gc::automation
