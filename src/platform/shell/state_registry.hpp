#pragma once
// Shared state by type: one object per type, registered once, looked up from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace gc::platform::shell {

class StateRegistry {
 public:
  // False (and nothing changes) when a state of this type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return items_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state))).second;
  }

  // Null when no state of this type is registered.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace gc::platform::shell
