/*
 * Manages a desktop entry that starts a program at login. The entry file is itself the setting:
 * turning it on writes the file, turning it off removes it, and the query looks at the disk each
 * time, so changes made by other programs are seen.
 */
#include "platform/desktop/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include "base/files.hpp"
#include "platform/desktop/launcher.hpp"

namespace gc::desktop {

Result<std::filesystem::path> autostart_file(std::string_view identifier) {
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is ignored, as the base directory specification asks, and the home
  // folder is used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    config = std::filesystem::path(home) / ".config";
  else
    return fail("no home folder");
  return config / "autostart" / (std::string(identifier) + ".desktop");
}

Result<std::string> autostart_entry_text(const AutostartEntry& entry) {
  const std::string program = entry.program.string();
  // A line break in the path would end the Exec line and let the remainder be read as further
  // keys.
  if (has_control_character(program)) return fail("the program path holds a control character");
  // Exec quoting: the whole path in double quotes, with ", `, $ and \ escaped by a backslash; a literal "%" is "%%".
  std::string quoted = "\"";
  // The value's own escaping applies on top, so a backslash of the quoting is written twice.
  for (char c : program) {
    // For example /opt/a$b is written as "/opt/a\\$b", and one backslash in the path becomes four.
    if (c == '\\')
      quoted += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$')
      quoted += std::string("\\\\") + c;
    else if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\nType=Application\nName=" + entry.name + "\nExec=" + quoted +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<bool> autostart_enabled(const AutostartEntry& entry) {
  std::error_code ec;
  if (!std::filesystem::exists(entry.file, ec)) {
    // A missing file sets no error; one that cannot be examined does, and is reported rather than
    // taken for disabled.
    if (ec) return fail(ec.message());
    return false;
  }
  auto text = GC_TRY(read_file(entry.file));
  // The leading line break ties the match to the start of a line.
  return text.find("\nHidden=true") == std::string::npos;
}

Result<void> set_autostart_enabled(const AutostartEntry& entry, bool enabled) {
  if (!enabled) {
    std::error_code ec;
    std::filesystem::remove(entry.file, ec);
    if (ec) return fail(ec.message());
    return {};
  }
  // The text is built first, so a refused path leaves the disk untouched.
  auto text = GC_TRY(autostart_entry_text(entry));
  GC_TRY_VOID(create_folders(entry.file.parent_path()));
  return write_file_atomic(entry.file, text);
}

}  // namespace gc::desktop
