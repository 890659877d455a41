/*
 * Keeps each thread's full name in thread-local storage and gives the kernel a copy cut to its
 * limit.
 */
#include "base/thread_name.hpp"

#include <pthread.h>
#include <unistd.h>

#include "base/utf8_sequence.hpp"

namespace gc {

namespace {

constexpr size_t kOsNameMax = 15;

thread_local std::string t_name;
// Kept apart from the string so that an empty name, once set, is returned as empty and not as
// "main".
thread_local bool t_named = false;

}  // namespace

std::string os_thread_name(std::string_view name) {
  if (name.size() <= kOsNameMax) return std::string(name);
  // A multi-byte character that does not fit is dropped whole.
  return std::string(name.substr(0, utf8::boundary_at_or_before(name, kOsNameMax)));
}

void set_current_thread_name(std::string_view name) {
  t_name.assign(name);
  t_named = true;
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

std::string current_thread_name() {
  if (t_named) return t_name;
  if (::gettid() == ::getpid()) return "main";
  return {};
}

}  // namespace gc
