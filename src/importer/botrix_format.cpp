/*
 * Reads a Botrix styles response through the records' declared field lists.
 */
#include "importer/botrix_format.hpp"

namespace gc::importer {

Result<BotrixConfig> parse_botrix_config(std::string_view text) {
  return record::from_text<BotrixConfig>(text);
}

}  // namespace gc::importer
