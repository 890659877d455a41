#pragma once
// One dashboard call as the dispatcher receives it: the command name, the argument body and a one-shot answer
// channel. An invocation is moved, never shared.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::commands {

// A call's argument body: normally the page's JSON argument object; a raw byte payload when the bridge carried bytes.
using RawBytes = std::vector<std::byte>;
using ArgBody = std::variant<json::Value, RawBytes>;

// The one answer of a call. On success `json` is the result as compact JSON text ("null" for no result); on
// rejection it is the JSON string value that holds the error text, `error` is that text itself and `kind` the
// error's kind, which the page reads beside the text.
struct Answer {
  bool ok = false;
  std::string json;
  std::string error;
  ErrorKind kind = ErrorKind::other;

  static Answer success(std::string json_text) { return {true, std::move(json_text), {}, ErrorKind::other}; }
  static Answer rejection(std::string text, ErrorKind kind = ErrorKind::other) {
    std::string encoded = json::write_json_compact(json::Value(text));
    return {false, std::move(encoded), std::move(text), kind};
  }
  static Answer rejection(Error error) { return rejection(std::move(error.message), error.kind); }
};

// One-shot answer channel. The dispatcher answers each handled call exactly once; answering again is ignored.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(std::function<void(Answer)> deliver) : deliver_(std::move(deliver)) {}
  Resolver(Resolver&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  Resolver& operator=(Resolver&& other) noexcept {
    deliver_ = std::exchange(other.deliver_, nullptr);
    return *this;
  }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Delivers the answer and disarms; false when it was already answered (or never armed).
  bool answer(Answer a) {
    auto deliver = std::exchange(deliver_, nullptr);
    if (!deliver) return false;
    deliver(std::move(a));
    return true;
  }
  bool armed() const { return static_cast<bool>(deliver_); }

 private:
  std::function<void(Answer)> deliver_;
};

struct Invocation {
  std::string name;
  ArgBody body = json::Value::object();
  Resolver resolver;
};

}  // namespace gc::commands
