#include "automation/json_list_file.hpp"

#include "app/profile_lock.hpp"
#include "base/files.hpp"

namespace gc::automation {

namespace fs = std::filesystem;
using json::Value;

Value read_json_list(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return Value::array();
  auto value = json::json_from_text(*text);
  return value && value->is_array() ? std::move(*value) : Value::array();
}

Result<void> append_to_json_list(const fs::path& path, const Value& value, std::size_t keep, const Clock& clock) {
  auto profile = app::profile_lock().shared();
  (void)create_folders(path.parent_path());
  FileLock lock(path);
  Value list = read_json_list(path);
  list.push_back(value);
  if (keep > 0 && list.size() > keep) list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - keep));
  const auto holds_array = [](std::string_view text) {
    auto parsed = json::json_from_text(text);
    return parsed && parsed->is_array();
  };
  return save_settings_file(path, json::write_json_pretty(list), holds_array, clock);
}

}  // namespace gc::automation
