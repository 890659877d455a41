#pragma once
// The answer channel of one page call: the first answer wins, later ones are dropped. Any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::platform::shell {

struct Answer {
  bool ok = false;
  std::string text;  // ok: the result as JSON text; otherwise the rejection text the page's promise rejects with
  ErrorKind kind = ErrorKind::other;  // a rejection's kind: the page tells "not found" from "offline" by it
};

// The answer as the page's bridge reads it: {"ok":<value>}, {"err":<text>}, or {"err":<text>,"kind":<word>} for a
// rejection whose kind is not `other`.
[[nodiscard]] std::string answer_json(const Answer& answer);

class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  Reply() = default;  // answers go nowhere
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(const json::Value& result);
  // Already-written JSON, e.g. a record from gc::record::write_compact (which keeps the declared field order).
  void resolve_json(std::string json_text);
  void reject(std::string message, ErrorKind kind = ErrorKind::other);
  [[nodiscard]] bool answered() const { return state_ && state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> done{false};
    Sink sink;
  };
  void answer(Answer a);
  std::shared_ptr<State> state_;
};

}  // namespace gc::platform::shell
