/*
 * Keeps a command set and its name index in step with a file by comparing write times; the set and
 * the index are replaced together in load().
 */
#include "bot/command_set_cache.hpp"

#include "base/files.hpp"
#include "bot/bot_file_io.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

CommandSetCache::CommandSetCache(std::filesystem::path path, const Clock& clock)
    : path_(std::move(path)), clock_(clock), set_(model::default_command_set()), last_check_(clock.steady_now()) {
  load();
}

const model::CommandSet& CommandSetCache::current() {
  const Instant now = clock_.steady_now();
  if (now - last_check_ < seconds(1)) return set_;
  last_check_ = now;
  auto time = file_write_time(path_);
  // With no write time to compare, the last loaded set stays in use.
  if (!time) return set_;
  if (!file_time_ || *file_time_ != *time) load();
  return set_;
}

void CommandSetCache::load() {
  last_check_ = clock_.steady_now();
  // Taken before the read, so a write that lands afterwards shows a different time at a later
  // check.
  file_time_ = file_write_time(path_);
  auto text = read_file(path_);
  if (!text) {
    set_ = model::default_command_set();
    index_.build(set_);
    return;
  }
  auto set = model::command_set_from_text(*text);
  set_ = set ? std::move(*set) : model::default_command_set();
  index_.build(set_);
}

}  // namespace gc::bot
