/*
 * Joins the folder name to the data root as a path only; it neither creates the folder nor checks
 * that it exists.
 */
#include "model/settings_file.hpp"

namespace gc::model {

std::filesystem::path imported_dir(const std::filesystem::path& data_root) { return data_root / "imported"; }

}  // namespace gc::model
