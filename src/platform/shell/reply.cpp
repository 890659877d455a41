#include "platform/shell/reply.hpp"

namespace gc::platform::shell {

void Reply::answer(Answer a) {
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(a));
}

void Reply::resolve(const json::Value& result) { answer({true, json::write_json_compact(result)}); }

void Reply::resolve_json(std::string json_text) { answer({true, std::move(json_text)}); }

void Reply::reject(std::string message) { answer({false, std::move(message)}); }

}  // namespace gc::platform::shell
