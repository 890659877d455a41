#pragma once
// The embedded dashboard files: "/index.html", "/app.js", "/app.css", "/chat-popout.html", "/watchdog.js",
// "/assets/dmc-menu.mp3".

#include <span>

#include "platform/shell/page_assets.hpp"

namespace gc::ui {

// The table the build writes (generated source).
std::span<const platform::shell::AssetEntry> embedded_page_files();

// The `PageAssets` record over that table; start-up hands it to the application context.
platform::shell::PageAssets dashboard_page_assets();

}  // namespace gc::ui
