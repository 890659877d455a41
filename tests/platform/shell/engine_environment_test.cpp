// Settings the native window passes through the environment: set only where the user set nothing, and gone again
// once the scope ends, so that programs started later get the user's environment.
#include "platform/shell/native/engine_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace gc::platform::shell {
namespace {

std::optional<std::string> value_of(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(EngineEnvironment, sets_only_what_the_user_left_unset_and_takes_back_only_that) {
  struct Case {
    const char* name;
    std::optional<std::string> user;    // set before the scope
    std::optional<std::string> during;  // inside it
  };
  const std::vector<Case> cases = {
      {"GC_ENGINE_ENV_TEST_UNSET", std::nullopt, "ours"},
      {"GC_ENGINE_ENV_TEST_USER", "theirs", "theirs"},
      {"GC_ENGINE_ENV_TEST_EMPTY", "", ""},  // set to nothing is still the user's choice
  };
  std::vector<EnvironmentSetting> settings;
  for (const auto& c : cases) {
    ::unsetenv(c.name);
    if (c.user) ::setenv(c.name, c.user->c_str(), 1);
    settings.push_back({c.name, "ours"});
  }
  {
    ScopedEnvironment scope(settings);
    for (const auto& c : cases) EXPECT_EQ(value_of(c.name), c.during) << c.name;
  }
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(c.name), c.user) << c.name << " after the scope";
    ::unsetenv(c.name);
  }
}

}  // namespace
}  // namespace gc::platform::shell
