/*
 * Describes the dashboard window: it opens maximized, with 1120 x 780 as its normal size and 900 x
 * 620 as its minimum.
 */
#include "context/context.hpp"

namespace gc::context {

ShellWindowConfig main_window_config() {
  ShellWindowConfig w;
  w.label = std::string(kMainWindowLabel);
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1120;
  w.height = 780;
  w.min_width = 900;
  w.min_height = 620;
  w.maximized = true;
  return w;
}

}  // namespace gc::context
