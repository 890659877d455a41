/*
 * Sends requests to a running server and checks what the application's hooks make of them, in both
 * directions. The fixture installs an action handler and a lists provider on the server's hub. The
 * handler passes each body through handle_server_action to a callback that records its arguments,
 * so a test can compare the HTTP answer with what was performed. The lists test reads only the
 * text of the answer.
 */
#include "server/app_hooks.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace gc::server {
namespace {

using support::http_exchange;
using support::request;
using support::TempDir;
using support::TestServer;

// The application's hooks installed in a running server, as setup installs them once its state exists.
struct AppHooksFixture : ::testing::Test {
  TempDir root;
  TestServer server{root.path()};
  // Differs from the server's own root, so a match in the tests shows that the path came through
  // the handler.
  std::filesystem::path data_root = "/data/root";
  std::vector<std::pair<std::filesystem::path, std::string>> performed;

  void SetUp() override {
    server.hub().set_action_handler([this](std::string_view body) {
      return handle_server_action(body, data_root, [this](const std::filesystem::path& r, const json::Value& v) {
        // Recorded before the check for "type", so a body that parses but is refused still counts
        // as performed: {"other":1} leaves one entry and an error answer.
        performed.emplace_back(r, json::write_json_compact(v));
        if (!v.contains("type")) return Result<void>(fail("action request without type"));
        return Result<void>{};
      });
    });
    server.hub().set_lists_provider([] {
      return provide_lists([] {
        json::Value v;
        v["rules"] = json::Value::array({json::Value{{"name", "One"}, {"id", "r1"}}});
        v["actions"] = json::Value::array();
        return v;
      });
    });
  }
  support::Response post_action(std::string_view body) {
    return http_exchange(server.port(), request("POST", "/action", "", body));
  }
};

TEST_F(AppHooksFixture, ActionBodiesAreParsedThenPerformedWithTheDataRoot) {
  struct Case {
    std::string body;
    std::string answer_prefix;  // of the 200 JSON answer
    bool performed;
  };
  const std::vector<Case> cases = {
      {"not json", R"({"ok":false,"error":"bad action JSON: )", false},
      {R"({"type":"mute")", R"({"ok":false,"error":"bad action JSON: )", false},
      {"\n  {\"type\":\"mute\"}\r\n", R"({"ok":true})", true},
      {R"({"other":1})", R"({"ok":false,"error":"action request without type"})", true},
  };
  for (const auto& c : cases) {
    // The handler appends for the fixture's whole life; clearing here makes the count below belong
    // to this case alone.
    performed.clear();
    const support::Response r = post_action(c.body);
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_TRUE(r.body.starts_with(c.answer_prefix)) << c.body << " -> " << r.body;
    ASSERT_EQ(performed.size(), c.performed ? 1u : 0u) << c.body;
    if (c.performed) {
      EXPECT_EQ(performed[0].first, data_root);
    }
  }
}

TEST_F(AppHooksFixture, ListsAreCompactWithSortedKeys) {
  EXPECT_EQ(http_exchange(server.port(), request("GET", "/lists")).body,
            R"({"actions":[],"rules":[{"id":"r1","name":"One"}]})");
}

}  // namespace
}  // namespace gc::server
