#pragma once
// The program's own command-line options: a user who types `glowcast --help` or `--version` gets an answer instead
// of a started hub.

#include <string>
#include <vector>

namespace gc::app {

struct CommandLineAnswer {
  enum class What { run, help, version, refused };
  What what = What::run;
  std::string text;  // printed before the program exits (help, version, refused); empty for run
};

// `arguments` as main receives them, the program's own name first. Only the first option counts: `--help` and `-h`
// answer the usage, `--version` and `-V` the version, any other argument is refused with a pointer to --help.
[[nodiscard]] CommandLineAnswer read_command_line(const std::vector<std::string>& arguments);

// The exit status for an answer that ends the program: 0 for help and version, 2 for a refused argument.
[[nodiscard]] int command_line_exit_status(const CommandLineAnswer& answer);

}  // namespace gc::app
