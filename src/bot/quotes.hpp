#pragma once
// imported/quotes.json: a JSON array of texts, oldest first; a quote's number is its position from 1.

#include <filesystem>
#include <string>
#include <vector>

namespace gc::bot {

struct QuoteList {
  std::vector<std::string> quotes;
  bool source_damaged = false;  // the file existed but was not an array of texts
};

[[nodiscard]] QuoteList load_quotes(const std::filesystem::path& path);
// Pretty-printed, two-space indent; a damaged old file is kept aside first. True when written.
bool save_quotes(const QuoteList& list, const std::filesystem::path& path);

}  // namespace gc::bot
