// A stand-in for the desktop window module: the real one's entry points with a stamp chosen by the build, and a
// backend that never starts. Built as well with a library that is not where the loader looks.
#include <memory>

#include "base/result.hpp"
#include "platform/shell/backend.hpp"

#ifdef GC_STAND_IN_NEEDS_ABSENT
extern "C" int gc_stand_in_absent_dependency();
#endif

extern "C" {
extern const char glowcast_native_stamp[] = GC_STAND_IN_STAMP;
gc::Result<std::unique_ptr<gc::platform::shell::Backend>> glowcast_native_make() {
#ifdef GC_STAND_IN_NEEDS_ABSENT
  (void)gc_stand_in_absent_dependency();
#endif
  return gc::fail("made by the stand-in module");
}
}
