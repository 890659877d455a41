// The page reaches the tournament service itself: the command hands it the address the endpoint settings hold, so
// an override (a stand-in, a moved service) reaches the page without a new build.
#include <string>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/temp_dir.hpp"
#include "fake_host.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::commands {
namespace {

TEST(ServiceAddress, the_tournament_service_address_follows_the_endpoint_settings) {
  gc::test::TempDir tmp{"gc-commands"};
  testing::FakeHost host{tmp.path()};
  Dispatcher dispatcher{build_command_table(), host};
  Answer production = testing::call_and_wait(dispatcher, "tournament_service_url", json::Value::object());
  ASSERT_TRUE(production.ok) << production.error;
  EXPECT_EQ(production.json, "\"https://tournaments.glowcast.app\"");

  http::Endpoints moved;
  moved.tournament_service = "http://127.0.0.1:4100";
  http::ScopedEndpoints scope(moved);
  EXPECT_EQ(testing::call_and_wait(dispatcher, "tournament_service_url", json::Value::object()).json,
            "\"http://127.0.0.1:4100\"");
}

}  // namespace
}  // namespace gc::commands
