// Finding and loading the desktop window module: where it is looked for, and the errors a streamer reads when the
// window cannot come up (missing module, missing libraries, a module of another build).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/backend.hpp"
#include "platform/shell/native_module.hpp"

namespace gc::shell_test {
namespace {

using namespace gc::platform::shell;
namespace fs = std::filesystem;

TEST(NativeModule, looked_for_beside_the_program_then_in_its_development_build) {
  struct Case {
    std::optional<fs::path> executable, build_dir;
    std::vector<fs::path> expected;
  };
  for (const auto& c : std::vector<Case>{
           // A development build's own program and an installed one: beside it only.
           {"/src/build/glowcast", "/src/build", {"/src/build/glowcast-native.so"}},
           {"/opt/glowcast/glowcast", "/src/build", {"/opt/glowcast/glowcast-native.so"}},
           // A test program inside the build: beside it, then the build's top folder.
           {"/src/build/tests/demo", "/src/build",
            {"/src/build/tests/glowcast-native.so", "/src/build/glowcast-native.so"}},
           // Only whole folder names count as inside.
           {"/src/build2/demo", "/src/build", {"/src/build2/glowcast-native.so"}},
           {"/opt/glowcast/glowcast", std::nullopt, {"/opt/glowcast/glowcast-native.so"}},
           {std::nullopt, "/src/build", {}},
       }) {
    EXPECT_EQ(native_module_candidates({c.executable, c.build_dir}), c.expected)
        << c.executable.value_or("-") << " / " << c.build_dir.value_or("-");
  }
}

TEST(NativeModule, the_running_program_is_the_first_place) {
  auto places = running_program_places();
  ASSERT_TRUE(places.executable);
  EXPECT_EQ(places.executable->filename(), "platform_shell_tests");
  EXPECT_EQ(native_module_candidates(places).front(), places.executable->parent_path() / "glowcast-native.so");
}

TEST(NativeModule, loading_errors_name_the_file_and_the_reason) {
  const fs::path absent = fs::path(GC_BINARY_DIR) / "no-such-folder" / "glowcast-native.so";
  struct Case {
    std::vector<fs::path> candidates;
    std::vector<std::string> said;  // parts of the message, in order
  };
  for (const auto& c : std::vector<Case>{
           {{absent}, {"the desktop window module is missing (", absent.string(), ")"}},
           {{}, {"the desktop window module is missing (beside the program)"}},
           {{absent, GC_STAND_IN_missing_library},
            {"the desktop window needs GTK 3 and WebKitGTK 4.1; cannot load ", GC_STAND_IN_missing_library, ": ",
             "gc_stand_in_dependency", "cannot open shared object file"}},
           {{GC_STAND_IN_other_build},
            {"the desktop window module ", GC_STAND_IN_other_build, " belongs to another build of glowcast (0.0.1-other",
             ", this program is ", std::string(native_module_stamp()), ")"}},
           // A module of this build is handed the making of the backend, whose error comes back as it is.
           {{absent, GC_STAND_IN_this_build}, {"made by the stand-in module"}},
       }) {
    auto loaded = load_native_backend(c.candidates, native_module_stamp());
    ASSERT_FALSE(loaded);
    const std::string& message = loaded.error().message;
    std::size_t at = 0;
    for (const auto& part : c.said) {
      auto found = message.find(part, at);
      ASSERT_NE(found, std::string::npos) << "'" << part << "' in: " << message;
      at = found + part.size();
    }
  }
}

}  // namespace
}  // namespace gc::shell_test
