#include "automation/json_list_file.hpp"

#include "app/profile_lock.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"

namespace gc::automation {

namespace fs = std::filesystem;
using json::Value;

namespace {

bool holds_array(std::string_view text) {
  auto parsed = json::json_from_text(text);
  return parsed && parsed->is_array();
}

}  // namespace

Value read_json_list(const fs::path& path) { return read_settings_value(path, holds_array, Value::array()); }

Result<void> append_to_json_list(const fs::path& path, const Value& value, std::size_t keep, const Clock& clock) {
  auto profile = app::profile_lock().shared();
  (void)create_folders(path.parent_path());
  FileLock lock(path);
  Value list = read_json_list(path);
  list.push_back(value);
  if (keep > 0 && list.size() > keep) list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - keep));
  return save_settings_file(path, json::write_json_pretty(list), holds_array, clock);
}

}  // namespace gc::automation
