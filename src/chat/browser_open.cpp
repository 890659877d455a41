#include "chat/browser_open.hpp"

#include <algorithm>
#include <string>
#include <thread>

#include "platform/process/child_process.hpp"

namespace gc::chat {

Result<void> open_in_browser(std::string_view url) {
  const bool web = url.starts_with("http://") || url.starts_with("https://");
  const bool control = std::any_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!web || control) return fail("only http(s) URLs can be opened");
  process::SpawnOptions options;
  options.argv = {"xdg-open", std::string(url)};
  options.stdout_mode = process::Stdio::Null;
  options.stderr_mode = process::Stdio::Null;
  auto child = process::Child::spawn(options);
  if (!child) return fail("could not open the browser: " + child.error().message);
  // xdg-open hands the address to the browser and exits; a thread waits for it so no zombie is left.
  std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
  return {};
}

}  // namespace gc::chat
