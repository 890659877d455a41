/*
 * Finds the native backend's shared module, loads it into this process and asks it for a Backend.
 * running_program_places gathers the facts, native_module_candidates turns them into an ordered
 * list of paths, and load_native_backend takes the first that is a regular file. Its stamp is
 * compared before its make function is called, so a module of another build never gets to create a
 * backend.
 */
#include "platform/shell/native_module.hpp"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <system_error>

#include "platform/shell/backend.hpp"

namespace gc::platform::shell {

namespace fs = std::filesystem;

namespace {

// Whole folder names: "/a/bc/x" is not inside "/a/b".
bool inside(const fs::path& path, const fs::path& folder) {
  // The test is on the text of the paths; symlinks are not followed. "/a/bc/x" seen from "/a/b" is
  // "../bc/x", so its first part is ".." and it is outside. The folder itself gives "." and counts
  // as inside. An empty result means no relative path exists, as between an absolute and a
  // relative one.
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string_view native_module_stamp() { return GC_NATIVE_MODULE_STAMP; }

std::vector<fs::path> native_module_candidates(const NativeModulePlaces& places) {
  std::vector<fs::path> out;
  if (places.executable && places.executable->has_parent_path())
    out.push_back(places.executable->parent_path() / kNativeModuleFile);
  if (places.executable && places.build_dir && !places.build_dir->empty() &&
      inside(*places.executable, *places.build_dir)) {
    fs::path built = *places.build_dir / kNativeModuleFile;
    // With build folder "/b", the program "/b/app" yields the same path twice and it is listed
    // once, while "/b/tests/t" yields "/b/tests" first and "/b" second.
    if (out.empty() || out.front().lexically_normal() != built.lexically_normal()) out.push_back(built);
  }
  return out;
}

NativeModulePlaces running_program_places() {
  NativeModulePlaces places;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, executable stays unset, the candidate list comes out empty and
  // loading reports the module missing "beside the program".
  if (!ec && !exe.empty()) places.executable = exe;
#ifdef GC_NATIVE_MODULE_BUILD_DIR
  places.build_dir = fs::path(GC_NATIVE_MODULE_BUILD_DIR);
#endif
  return places;
}

Result<std::unique_ptr<Backend>> load_native_backend(const std::vector<fs::path>& candidates,
                                                     std::string_view expected_stamp) {
  const fs::path* found = nullptr;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The error_code form turns an unreadable path into "not found" instead of an exception. The
    // search ends at the first hit: if that file fails to load, later candidates are not tried.
    if (fs::is_regular_file(candidate, ec)) {
      found = &candidate;
      break;
    }
  }
  if (!found) {
    std::string where = candidates.empty() ? std::string("beside the program") : candidates.front().string();
    return fail("the desktop window module is missing (" + where + ")");
  }
  const std::string file = found->string();
  std::vector<void*> stand_ins;
  for (const char* name : kUnusedVoiceLibraries) {
    const fs::path stand_in = found->parent_path() / kUnusedVoicesFolder / name;
    if (void* h = ::dlopen(stand_in.c_str(), RTLD_NOW | RTLD_LOCAL)) stand_ins.push_back(h);
  }
  // Never unloaded: GTK and WebKit cannot be torn down once started.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module && !stand_ins.empty()) {
    // An engine that needs something of them: load it with the real libraries.
    for (void* h : stand_ins) ::dlclose(h);
    module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!module) {
    // dlerror clears its message when read, so it is read once and kept for both messages below.
    const char* why = ::dlerror();
    // A function of the shell that this program lacks: the module was built with other sources.
    if (why && std::strstr(why, "undefined symbol"))
      return fail("the desktop window module " + file + " belongs to another build of glowcast (" + why + ")");
    return fail("the desktop window needs GTK 3 and WebKitGTK 4.1; cannot load " + file + ": " +
                (why ? why : "unknown error"));
  }
  // The symbol's address is used as the text itself, so the module has to export a character
  // array, not a pointer to one.
  const auto* stamp = static_cast<const char*>(::dlsym(module, kNativeModuleStampSymbol));
  auto make = reinterpret_cast<NativeModuleMake>(::dlsym(module, kNativeModuleMakeSymbol));
  if (!stamp || !make) return fail("the desktop window module " + file + " is not a glowcast module");
  if (std::string_view(stamp) != expected_stamp)
    return fail("the desktop window module " + file + " belongs to another build of glowcast (" +
                std::string(stamp) + ", this program is " + std::string(expected_stamp) + ")");
  return make();
}

Result<std::unique_ptr<Backend>> make_native_backend() {
  return load_native_backend(native_module_candidates(running_program_places()), native_module_stamp());
}

}  // namespace gc::platform::shell
