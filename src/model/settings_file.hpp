#pragma once
// Where the model's settings files live. Reading and saving them goes through the file layer (base/files.hpp,
// base/settings_store.hpp); a record saved with a sealed secret beside it goes through sealed_secret.hpp.

#include <filesystem>

namespace gc::model {

// data root / imported: the folder of every settings file except profiles.json.
[[nodiscard]] std::filesystem::path imported_dir(const std::filesystem::path& data_root);

}  // namespace gc::model
