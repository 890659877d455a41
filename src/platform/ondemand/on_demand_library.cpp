/*
 * Loads a shared library by name with dlopen and looks up its functions, turning a failed load
 * into an error text with the loader's reason.
 */
#include "platform/ondemand/on_demand_library.hpp"

#include <dlfcn.h>

namespace gc::platform {

Result<OnDemandLibrary> OnDemandLibrary::open(std::string_view soname) {
  std::string name(soname);
  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here, not at a later call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return fail("could not load " + name + ": " + (reason ? reason : "unknown reason"));
  }
  return OnDemandLibrary(handle, std::move(name));
}

void* OnDemandLibrary::find(const char* symbol) const { return ::dlsym(handle_, symbol); }

std::string OnDemandLibrary::missing_symbol_text(const char* symbol) const {
  return "could not load " + soname_ + ": it has no " + symbol;
}

}  // namespace gc::platform
