#pragma once
// Settings of GTK and the web engine that exist only as environment variables, read once when a library starts or a
// process of the engine is launched. They are set for as long as they are needed and then taken back, so that
// programs glowcast starts later (a browser opened on a link, OBS) get the user's environment, not ours.

#include <span>
#include <string>
#include <vector>

namespace gc::platform::shell {

struct EnvironmentSetting {
  const char* name;
  const char* value;
};

class ScopedEnvironment {
 public:
  // Sets each variable that is not set already: a value the user chose wins.
  explicit ScopedEnvironment(std::span<const EnvironmentSetting> settings);
  // Unsets what this set; variables it left alone keep their value.
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::string> set_;
};

// True when the variable is set, even to an empty value.
[[nodiscard]] bool environment_has(const char* name);

}  // namespace gc::platform::shell
