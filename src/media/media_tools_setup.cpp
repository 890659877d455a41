/*
 * Wraps the media tools install in JSON events, either on the caller's thread or on a detached one
 * of its own.
 */
#include "media/media_tools_setup.hpp"

#include "app/supervised_thread.hpp"

namespace gc::media {

void run_media_tools_setup(const std::function<void(const json::Value&)>& emit, const MediaToolsRelease& release) {
  emit(json::Value{{"kind", "media_setup_start"}});
  // Progress arrives during this call, so capturing `emit` by reference is enough. When both tools
  // already run, the start event is followed directly by the done event.
  auto installed = install_media_tools(
      [&](const std::string& stage, const std::string& detail, std::uint32_t pct) {
        emit(json::Value{{"detail", detail}, {"kind", "media_setup_progress"}, {"pct", pct}, {"stage", stage}});
      },
      release);
  emit(installed ? json::Value{{"kind", "media_setup_done"}}
                 : json::Value{{"kind", "media_setup_error"}, {"text", installed.error().message}});
}

void start_media_tools_setup(std::function<void(const json::Value&)> emit, MediaToolsRelease release) {
  // `emit` is copied, not moved, because it is needed below if the thread cannot start.
  auto started = app::spawn_detached("gc-media-setup", [emit, release = std::move(release)] {
    run_media_tools_setup(emit, release);
  });
  if (!started) emit(json::Value{{"kind", "media_setup_error"}, {"text", started.error().message}});
}

}  // namespace gc::media
