/*
 * Sets environment variables for an object's lifetime, recording in set_ only those it set itself,
 * so that the destructor leaves values that were there before.
 */
#include "platform/shell/native/engine_environment.hpp"

#include <cstdlib>

namespace gc::platform::shell {

ScopedEnvironment::ScopedEnvironment(std::span<const EnvironmentSetting> settings) {
  for (const auto& s : settings) {
    if (environment_has(s.name)) continue;
    if (::setenv(s.name, s.value, 0) == 0) set_.emplace_back(s.name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& name : set_) ::unsetenv(name.c_str());
}

bool environment_has(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace gc::platform::shell
