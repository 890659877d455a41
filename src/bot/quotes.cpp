// The quote command and its file.
#include "bot/quotes.hpp"

#include <charconv>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/white_space.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_text.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

namespace {

// The list is built aside and handed over only when every entry is a string, so a false return
// leaves out untouched. load_quotes relies on that: it salvages into a list that is still empty.
bool read_quote_text(std::string_view text, std::vector<std::string>& out) {
  auto v = json::json_from_text(text);
  if (!v || !v->is_array()) return false;
  std::vector<std::string> list;
  for (const auto& e : *v) {
    if (!e.is_string()) return false;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return true;
}

// The texts of a list that does not read but is still a JSON array, so one bad entry does not cost every other
// quote at the next addition.
void salvage_quotes(std::string_view text, std::vector<std::string>& out) {
  auto v = json::json_from_text(text);
  if (!v || !v->is_array()) return;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
}

}  // namespace

// A file that can't be read gives an empty list with the flag unset. Text such as ["a", 5, "b"]
// sets the flag and keeps a and b, so b is then quote 2.
QuoteList load_quotes(const std::filesystem::path& path) {
  QuoteList list;
  auto text = read_file(path);
  if (!text) return list;
  if (!read_quote_text(*text, list.quotes)) {
    list.source_damaged = true;
    salvage_quotes(*text, list.quotes);
  }
  return list;
}

bool save_quotes(const QuoteList& list, const std::filesystem::path& path) {
  // The same strict reader that load_quotes tries first, so both agree on what counts as an
  // undamaged file.
  const auto decodes = [](std::string_view text) {
    std::vector<std::string> probe;
    return read_quote_text(text, probe);
  };
  return write_bot_file(path, json::write_json_pretty(json::Value(list.quotes)), decodes).has_value();
}

bool BotSession::run_quote(const ChatLine& line, std::string_view after_prefix) {
  QuoteList& list = quotes_.get();
  // The leading blanks go first so that the word's length is counted from where the word begins: "
  // quote add hi" leaves "add hi".
  std::string_view arg = unicode::trim(unicode::trim_start(after_prefix).substr(first_word(after_prefix).size()));
  std::string reply;
  // The word must stand alone or be followed by a space, so "address" is not taken for an
  // addition.
  const bool is_add = [&] {
    for (std::string_view word : {"add", "ADD"})
      if (arg == word || (arg.starts_with(word) && arg.size() > word.size() && arg[word.size()] == ' ')) return true;
    return false;
  }();
  if (is_add) {
    if (!line.privileged) {
      reply = "Only mods can add quotes.";
    } else {
      // Both accepted spellings are three bytes long, so one fixed cut serves either.
      std::string quote(unicode::trim(arg.substr(3)));
      if (quote.empty()) {
        reply = "Usage: !quote add <text>";
      } else {
        list.quotes.push_back(std::move(quote));
        quotes_.changed();
        reply = "\U0001F4CC Quote #" + std::to_string(list.quotes.size()) + " added!";
      }
    }
  } else if (list.quotes.empty()) {
    reply = "No quotes yet \u2014 mods can add one with !quote add <text>";
  } else {
    std::size_t index;
    std::string_view digits = arg.starts_with('+') ? arg.substr(1) : arg;
    std::uint64_t number = 0;
    // from_chars alone would accept "3abc" as 3, hence the digit check before it. A number too big
    // for 64 bits fails here and gets a random quote.
    const bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
                         std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc();
    if (numeric) {
      // Out-of-range numbers are clamped: with five quotes, 0 gives index 0, 3 gives index 2 and
      // 99 gives index 4. The list is not empty in this branch, so the subtraction can't wrap.
      index = number == 0 ? 0 : std::min<std::uint64_t>(number, list.quotes.size()) - 1;
    } else {
      // Viewers compete for what comes up: the system's random source, not the clock.
      index = static_cast<std::size_t>(services_.random->below(list.quotes.size()));
    }
    reply = "\U0001F4DC \"" + list.quotes[index] + "\" (#" + std::to_string(index + 1) + ")";
  }
  chat_.privmsg(reply);
  emit(BotEvent::replied("quote"));
  return true;
}

}  // namespace gc::bot
