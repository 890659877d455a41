/*
 * Wraps the generated table of embedded files in a `PageAssets` record.
 */
#include "ui/dashboard_assets.hpp"

namespace gc::ui {

platform::shell::PageAssets dashboard_page_assets() { return platform::shell::PageAssets(embedded_page_files()); }

}  // namespace gc::ui
