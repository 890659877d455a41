/*
 * Turns the argument list into an answer and, for answers that end the program, an exit status.
 * The text is built here but printed by main, which picks the stream from the answer's kind, so
 * nothing in this code writes output itself. main asks before it touches the data folder or a
 * port, and goes on only when the answer is run.
 */
#include "program/command_line.hpp"

#include "context/context.hpp"
#include "server/hub_port.hpp"

namespace gc::app {

namespace {

std::string usage_text() {
  std::string text;
  text += "Usage: glowcast [--help | --version]\n";
  text += "\n";
  text += "Starts glowcast: the overlay hub for OBS on " + server::hub_origin() +
          " and the dashboard, in a window, or in\n";
  text += "the browser when there is no display (it then prints \"glowcast dashboard: <address>\").\n";
  text += "\n";
  text += "  -h, --help     show this text and exit\n";
  text += "  -V, --version  show the version and exit\n";
  text += "\n";
  text += "Data folder: $XDG_DATA_HOME/" + std::string(context::app_identifier()) + " (or ~/.local/share/" +
          std::string(context::app_identifier()) + "); a glowcast started from its\n";
  text += "build folder keeps it in <build>/resources. GC_ROOT=<folder> picks another folder when it holds\n";
  text += "overlay/overlay.html. GLOWCAST_SHELL=browser serves the dashboard to a browser even with a display.\n";
  return text;
}

}  // namespace

CommandLineAnswer read_command_line(const std::vector<std::string>& arguments) {
  // One element is the program's own name alone, and an empty argv gives none. Both return the
  // default answer, run with no text.
  if (arguments.size() < 2) return {};
  const std::string& first = arguments[1];
  if (first == "--help" || first == "-h") return {CommandLineAnswer::What::help, usage_text()};
  if (first == "--version" || first == "-V")
    return {CommandLineAnswer::What::version,
            std::string(context::kProductName) + " " + std::string(context::kVersionText) + "\n"};
  // Matching is exact, so an empty argument or "--Help" ends here too rather than starting the
  // hub.
  return {CommandLineAnswer::What::refused,
          "glowcast: unknown argument \"" + first + "\" (glowcast --help lists the options)\n"};
}

int command_line_exit_status(const CommandLineAnswer& answer) {
  return answer.what == CommandLineAnswer::What::refused ? 2 : 0;
}

}  // namespace gc::app
