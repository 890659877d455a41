// Commands of the local overlay server and event hub.
#include <string>

#include "commands/command_table.hpp"
#include "server/hub_port.hpp"

namespace gc::commands {

namespace {

// The origin is asked for on each call and not stored, so the address follows whatever hub_origin
// currently reports.
std::string hub_url() { return server::hub_origin() + "/overlay/overlay.html"; }
// Same page as hub_url; only the query differs.
std::string overlay_control_url() { return server::hub_origin() + "/overlay/overlay.html?control=1"; }
std::string chat_overlay_url() { return server::hub_origin() + "/overlay/chat.html"; }

}  // namespace

std::vector<Command> hub_commands() {
  std::vector<Command> c;
  // None of these takes state or arguments, so there is nothing to bind.
  c.push_back(command("hub_url", hub_url));
  c.push_back(command("overlay_control_url", overlay_control_url));
  c.push_back(command("chat_overlay_url", chat_overlay_url));
  return c;
}

}  // namespace gc::commands
