#pragma once
// The native backend lives in a module of its own, linked to GTK 3 and WebKitGTK, that the program loads only when
// the native backend is chosen: browser mode maps neither library. The module resolves the shell's own functions
// against the program that loads it (the program exports its symbols), so a module only fits the build it came
// from; each carries that build's stamp.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::platform::shell {

class Backend;

inline constexpr std::string_view kNativeModuleFile = "glowcast-native.so";

// WebKitGTK links two speech voices of flite that it never calls (it calls only the four US voices), and every
// process of the engine loads and relocates them: about 2.3 MB in each. Empty libraries of the same names sit in
// this folder beside the module. The loader takes them first in this process (an already loaded library answers
// for its name) and the module hands the folder to the engine's processes (LD_LIBRARY_PATH) only when this
// process's engine loaded with them, which proves nothing asks them for a symbol.
inline constexpr std::string_view kUnusedVoicesFolder = "engine-libs";
inline constexpr const char* kUnusedVoiceLibraries[] = {"libflite_cmu_time_awb.so.1",
                                                        "libflite_cmu_grapheme_lex.so.1"};

// The module's two entry points (C names, so a lookup does not depend on the compiler's name mangling).
inline constexpr const char* kNativeModuleStampSymbol = "glowcast_native_stamp";
inline constexpr const char* kNativeModuleMakeSymbol = "glowcast_native_make";
using NativeModuleMake = Result<std::unique_ptr<Backend>> (*)();

// This build's stamp, which the module must carry.
[[nodiscard]] std::string_view native_module_stamp();

struct NativeModulePlaces {
  std::optional<std::filesystem::path> executable;  // the running program
  std::optional<std::filesystem::path> build_dir;   // the development build this program was made by
};

// Where the module is looked for, in order: beside the program (a development build's own program and an installed
// one); then, for a program run from inside its development build (a test program in a subfolder), the build's
// top folder.
[[nodiscard]] std::vector<std::filesystem::path> native_module_candidates(const NativeModulePlaces& places);
[[nodiscard]] NativeModulePlaces running_program_places();

// Loads the first candidate that exists and makes the backend. Errors, each naming the file: no candidate exists;
// the module or a library it needs cannot be loaded (the loader's reason); a module of another build; no entry.
[[nodiscard]] Result<std::unique_ptr<Backend>> load_native_backend(const std::vector<std::filesystem::path>& candidates,
                                                                   std::string_view expected_stamp);

}  // namespace gc::platform::shell
