#include "media/media_tools_setup.hpp"

#include <thread>

#include "app/panic.hpp"

namespace gc::media {

void run_media_tools_setup(const std::function<void(const json::Value&)>& emit, const MediaToolsRelease& release) {
  emit(json::Value{{"kind", "media_setup_start"}});
  auto installed = install_media_tools(
      [&](const std::string& stage, const std::string& detail, std::uint32_t pct) {
        emit(json::Value{{"detail", detail}, {"kind", "media_setup_progress"}, {"pct", pct}, {"stage", stage}});
      },
      release);
  emit(installed ? json::Value{{"kind", "media_setup_done"}}
                 : json::Value{{"kind", "media_setup_error"}, {"text", installed.error().message}});
}

void start_media_tools_setup(std::function<void(const json::Value&)> emit, MediaToolsRelease release) {
  std::thread([emit = std::move(emit), release = std::move(release)] {
    app::catch_panic([&] { run_media_tools_setup(emit, release); });
  }).detach();
}

}  // namespace gc::media
