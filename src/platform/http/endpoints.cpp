/*
 * Keeps the process-wide service addresses and CA file path behind one mutex. Getters copy out and
 * setters move in under the lock, so no reference to the shared values leaves here.
 */
#include "platform/http/endpoints.hpp"

#include <mutex>
#include <utility>

namespace gc::http {
namespace {

// Function-local statics are built on first use, whatever the initialisation order.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}
Endpoints& current_endpoints() {
  static Endpoints value;
  return value;
}
std::string& current_ca_file() {
  static std::string value;
  return value;
}

}  // namespace

Endpoints endpoints() {
  std::scoped_lock lock(settings_mutex());
  return current_endpoints();
}

void set_endpoints(Endpoints value) {
  std::scoped_lock lock(settings_mutex());
  current_endpoints() = std::move(value);
}

std::string trusted_ca_file() {
  std::scoped_lock lock(settings_mutex());
  return current_ca_file();
}

void set_trusted_ca_file(std::string path) {
  std::scoped_lock lock(settings_mutex());
  current_ca_file() = std::move(path);
}

}  // namespace gc::http
