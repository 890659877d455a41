#include "listener/open_url.hpp"

#include <memory>
#include <string>

#include "app/supervised_thread.hpp"
#include "platform/process/child_process.hpp"

namespace gc::listener {

Result<void> open_external(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail("only http(s) URLs can be opened");
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("refusing to open an address with control characters");
  process::SpawnOptions options;
  options.argv = {"xdg-open", std::string(url)};
  options.stdout_mode = process::Stdio::Null;
  options.stderr_mode = process::Stdio::Null;
  auto child = std::make_shared<process::Child>(GC_TRY(process::Child::spawn(options)));
  // The opener hands the page to the browser and ends; it is reaped on a thread of its own so nobody waits.
  auto reaper = GC_TRY(app::spawn_supervised("gc-open-url", [child] { child->wait(); }));
  reaper.detach();
  return {};
}

}  // namespace gc::listener
