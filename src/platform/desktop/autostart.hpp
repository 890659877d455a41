#pragma once
// Launch at login through an XDG autostart entry: `<config home>/autostart/<identifier>.desktop`.

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace gc::desktop {

struct AutostartEntry {
  std::filesystem::path file;      // the .desktop file
  std::filesystem::path program;   // what it starts, with no extra arguments
  std::string name = "glowcast";
};

// `$XDG_CONFIG_HOME/autostart/<identifier>.desktop`, or `~/.config/autostart/...`. Error: no home folder.
[[nodiscard]] Result<std::filesystem::path> autostart_file(std::string_view identifier);

// Registered: the entry exists and is not hidden.
[[nodiscard]] Result<bool> autostart_enabled(const AutostartEntry& entry);
// Writes or removes the entry (removing one that is not there is success).
[[nodiscard]] Result<void> set_autostart_enabled(const AutostartEntry& entry, bool enabled);

// The entry's text; the program path quoted as desktop entries quote Exec arguments.
[[nodiscard]] Result<std::string> autostart_entry_text(const AutostartEntry& entry);

}  // namespace gc::desktop
