/*
 * Starts threads whose body runs under a name and a panic catcher; the detached form is the
 * joinable one with its handle let go.
 */
#include "app/supervised_thread.hpp"

#include <system_error>

#include "app/panic.hpp"
#include "base/thread_name.hpp"

namespace gc::app {

Result<std::thread> spawn_supervised(std::string name, std::function<void()> body) {
  // Copied before the lambda takes the name, because the failure text below still needs it.
  const std::string label = name;
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name);
      (void)catch_panic(body);
    });
  } catch (const std::system_error& e) {
    return fail("could not start thread " + label + ": " + e.what());
  }
}

Result<void> spawn_detached(std::string name, std::function<void()> body) {
  GC_TRY(spawn_supervised(std::move(name), std::move(body))).detach();
  return {};
}

}  // namespace gc::app
