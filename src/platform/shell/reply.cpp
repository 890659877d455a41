/*
 * Writes answers as JSON for the page and passes a call's first answer to its sink; copies of a
 * Reply share one state, so a later answer through another copy is dropped too.
 */
#include "platform/shell/reply.hpp"

namespace gc::platform::shell {

std::string answer_json(const Answer& answer) {
  // The text is spliced in unchanged, so it must already be valid JSON; a rejection's plain text
  // is quoted and escaped below.
  if (answer.ok) return "{\"ok\":" + answer.text + "}";
  std::string out = "{\"err\":" + json::write_json_compact(json::Value(answer.text));
  if (answer.kind != ErrorKind::other)
    out += ",\"kind\":" + json::write_json_compact(json::Value(std::string(error_kind_word(answer.kind))));
  return out + "}";
}

void Reply::answer(Answer a) {
  // The exchange sets the flag and reads its old value in one step, so of two threads answering
  // together just one gets past.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(a));
}

void Reply::resolve(const json::Value& result) { answer({true, json::write_json_compact(result)}); }

void Reply::resolve_json(std::string json_text) { answer({true, std::move(json_text)}); }

void Reply::reject(std::string message, ErrorKind kind) { answer({false, std::move(message), kind}); }

}  // namespace gc::platform::shell
