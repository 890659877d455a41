#pragma once
// The shell's own operations that pages may reach ("plugin:<module>|<operation>"), after the permission check.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/reply.hpp"

namespace gc::platform::shell {

// Event name -> the page's handler ids, in registration order.
using Listeners = std::map<std::string, std::vector<std::int64_t>, std::less<>>;

struct BuiltinCall {
  const std::string& name;
  const json::Value& args;
  const std::string& window_label;
  Listeners& listeners;  // of the calling page
  const AppContext& context;
  const ShellWindowConfig* window;  // the calling page's window, when known
};

// Runs the operation and answers. False (nothing answered) when the shell has no operation of that name.
bool run_builtin(const BuiltinCall& call, Reply& reply);

}  // namespace gc::platform::shell
