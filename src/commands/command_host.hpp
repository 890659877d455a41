#pragma once
// What the command layer needs of its surroundings: the registered shared states, the application handle and the
// tools the top folder hands in (the window's file dialogs, the media tools' loudness normaliser, where the
// overlay frames go). Dashboard events go through app::emit_dashboard_event like every other producer's.

#include <functional>
#include <string>
#include <string_view>

#include "alerts/file_dialogs.hpp"
#include "alerts/loudness.hpp"
#include "base/json.hpp"
#include "server/frame_sink.hpp"

namespace gc::app {
struct AppState;
class TtsState;
}  // namespace gc::app

namespace gc::platform::shell {
class Shell;
}  // namespace gc::platform::shell

namespace gc::commands {

class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // The registered AppState; nullptr until start-up has registered it.
  virtual app::AppState* app_state() = 0;
  // The registered TtsState; nullptr when none is registered.
  virtual app::TtsState* tts_state() = 0;
  // The desktop shell (windows, its configuration); nullptr where there is none.
  virtual platform::shell::Shell* shell() = 0;
  // The program's exit reaction (children ended, workers told to stop), run before an update replaces the
  // program. A host without workers has nothing to end.
  virtual void end_workers() {}
  // The window's open and save dialogs; a host without a window has none (every call answers kNoFileDialogText).
  virtual alerts::FileDialogs& file_dialogs() { return *alerts::no_file_dialogs(); }
  // What rewrites one alert sound at the target loudness; empty where the media tools are not there.
  virtual alerts::FileNormaliser file_normaliser() { return {}; }
  // Where the commands' overlay frames go: the program's hub unless the host says otherwise.
  virtual server::FrameSink& frame_sink() { return server::process_frame_sink(); }
  // The same as a function of one frame's text, for the layers that take one. The sink outlives every call.
  [[nodiscard]] std::function<void(std::string_view frame)> frame_publisher() {
    return [&sink = frame_sink()](std::string_view frame) { sink.publish_hub_frame(frame); };
  }
};

}  // namespace gc::commands
