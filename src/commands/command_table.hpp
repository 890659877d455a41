#pragma once
// The table of dashboard commands: one line per command, grouped by the subsystem that owns the body, one file of
// lines per group. A command joins the table only once its body exists; until then the shell answers its name with
// "Command <name> not found".

#include <vector>

#include "commands/binding.hpp"

namespace gc::commands {

// Every command of the program, all groups together.
std::vector<Command> build_command_table();

// The groups (each in <group>_commands.cpp).
std::vector<Command> shell_commands();
std::vector<Command> hub_commands();
std::vector<Command> alerts_commands();
std::vector<Command> alert_commands();
std::vector<Command> overlay_commands();
std::vector<Command> pack_commands();
std::vector<Command> bot_commands();
std::vector<Command> voice_commands();
std::vector<Command> media_commands();
std::vector<Command> game_commands();
std::vector<Command> automation_commands();
std::vector<Command> obs_commands();
std::vector<Command> dashboard_commands();
std::vector<Command> twitch_commands();
std::vector<Command> chat_commands();
std::vector<Command> desktop_commands();
std::vector<Command> import_commands();

}  // namespace gc::commands
