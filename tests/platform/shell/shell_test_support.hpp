#pragma once
// A shell on the fake backend with the application's real context, and a command handler the test scripts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/context.hpp"
#include "platform/shell/event_name.hpp"
#include "platform/shell/fake_backend.hpp"
#include "platform/shell/shell.hpp"

namespace gc::shell_test {

using namespace gc::platform::shell;

struct FakeShell {
  FakeBackend* fake = nullptr;
  std::unique_ptr<Shell> shell;
  std::vector<std::string> handled;  // command names the handler saw, in order
  std::vector<std::string> windows;  // window labels of those calls
  // Commands the handler knows; absent names are "not found".
  std::map<std::string, std::function<void(Invocation&)>> commands;

  explicit FakeShell(std::function<void(ShellBuilder&)> configure = {}) {
    auto backend = std::make_unique<FakeBackend>();
    fake = backend.get();
    ShellBuilder builder;
    builder.invoke_handler([this](Invocation inv) {
      auto it = commands.find(inv.name);
      if (it == commands.end()) return false;
      handled.push_back(inv.name);
      windows.push_back(inv.window_label);
      it->second(inv);
      return true;
    });
    if (configure) configure(builder);
    auto built = builder.build_with(gc::context::build_app_context(PageAssets{}), std::move(backend));
    EXPECT_TRUE(built.has_value());
    shell = std::move(*built);
  }

  // Starts the shell (windows and setup) without running a loop.
  void start() { ASSERT_TRUE(shell->start().has_value()); }

  // A call from the page in `window`, with everything queued run afterwards.
  Answer call(const std::string& window, const std::string& name, json::Value args = json::Value::object()) {
    auto r = fake->call(window, name, std::move(args));
    fake->drain();
    auto a = r->get();
    EXPECT_TRUE(a.has_value()) << name << " was not answered";
    return a.value_or(Answer{false, "<no answer>", ErrorKind::other});
  }

  // Registers handler id `id` for `event` on the page in `window`.
  void listen(const std::string& window, const std::string& event, std::int64_t id) {
    auto a = call(window, "plugin:event|listen",
                  json::Value{{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", id}});
    ASSERT_TRUE(a.ok) << a.text;
  }
};

}  // namespace gc::shell_test
