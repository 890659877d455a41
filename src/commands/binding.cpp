/*
 * Builds the texts that argument binding answers when a parameter cannot be bound, each naming the
 * key and the command. The missing-key and bytes-payload texts go through the general
 * invalid-argument text and so share its prefix; the missing-state text stands alone.
 */
#include "commands/binding.hpp"

namespace gc::commands {

std::string state_not_managed_text(std::string_view key, std::string_view name) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(name) +
         "`. You must call `.manage()` before using this command";
}

std::string invalid_arg_text(std::string_view key, std::string_view name, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(error);
}

// Key `login` of `announce_now` gives "invalid args `login` for command `announce_now`: command
// announce_now missing required key login".
std::string missing_key_text(std::string_view key, std::string_view name) {
  return invalid_arg_text(key, name,
                          "command " + std::string(name) + " missing required key " + std::string(key));
}

std::string bytes_payload_text(std::string_view key, std::string_view name) {
  return invalid_arg_text(key, name,
                          "command " + std::string(name) + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
}

}  // namespace gc::commands
