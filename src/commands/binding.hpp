#pragma once
// Command descriptors and argument binding.
//
// A command is one line of data: its name, its parameters in declaration order and its body, for example
//   command("set_alert_sync", set_alert_sync_body, state, arg<bool>("enabled"), arg<std::uint32_t>("seconds"))
// The parameters are bound one after another; the first that fails answers its rejection text and the body does
// not run. Bodies receive typed values and never look at the argument object themselves.

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/arg_readers.hpp"
#include "commands/command_host.hpp"
#include "commands/invocation.hpp"

namespace gc::commands {

// The rejection texts of the binding layer (KEY is the parameter's key, NAME the command's).
std::string state_not_managed_text(std::string_view key, std::string_view name);
std::string missing_key_text(std::string_view key, std::string_view name);
std::string bytes_payload_text(std::string_view key, std::string_view name);
std::string invalid_arg_text(std::string_view key, std::string_view name, std::string_view error);

// What a wrapper sees of one call while it binds and runs it.
struct Call {
  std::string_view name;
  const ArgBody& body;
  CommandHost& host;
};

enum class Execution {
  Ordered,  // one at a time, in arrival order, on the command thread
  Async,    // a task of its own on the worker pool
  Picker,   // opens a file picker: one at a time, on a thread of its own, so a picker left open holds nothing else
};

// A keyed argument as the tables write it: the key the page sends and its type word ("u32?", "Sound[]").
struct ArgSpec {
  std::string key;
  std::string type;
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Execution execution = Execution::Ordered;
  // Binds, runs the body and gives the answer. Exceptions are the dispatcher's to catch.
  std::function<Answer(const Call&)> run;
};

// Parameter descriptors. `state`, `tts_state` and `app` come from the host, not from the argument object.
struct StateParam {};
struct TtsStateParam {};
struct AppParam {};
inline constexpr StateParam state{};
inline constexpr TtsStateParam tts_state{};
inline constexpr AppParam app{};

template <class T>
struct Required {
  std::string_view key;
};
template <class T>
struct Optional {
  std::string_view key;
};
template <class T>
constexpr Required<T> arg(std::string_view key) {
  return {key};
}
template <class T>
constexpr Optional<T> opt(std::string_view key) {
  return {key};
}

// A result that is already compact JSON text, such as a record written in its declared field order.
struct CompactJson {
  std::string text;
};

// Result values -> compact JSON text.
inline std::string reply_json(std::monostate) { return "null"; }
inline std::string reply_json(bool v) { return v ? "true" : "false"; }
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string reply_json(T v) {
  return std::to_string(v);
}
inline std::string reply_json(const std::string& v) { return json::write_json_compact(json::Value(v)); }
inline std::string reply_json(const char* v) { return reply_json(std::string(v)); }
inline std::string reply_json(const std::optional<std::string>& v) { return v ? reply_json(*v) : "null"; }
inline std::string reply_json(const std::vector<std::string>& v) { return json::write_json_compact(json::Value(v)); }
inline std::string reply_json(const json::Value& v) { return json::write_json_compact(v); }
inline std::string reply_json(const CompactJson& v) { return v.text; }

namespace detail {

template <class P>
struct Binder;

template <>
struct Binder<StateParam> {
  using Slot = app::AppState*;
  static void describe(const StateParam&, std::vector<ArgSpec>&) {}
  static Result<Slot> bind(const StateParam&, const Call& call) {
    if (auto* s = call.host.app_state()) return s;
    return fail(state_not_managed_text("state", call.name));
  }
  static app::AppState& pass(Slot& s) { return *s; }
};

template <>
struct Binder<TtsStateParam> {
  using Slot = app::TtsState*;
  static void describe(const TtsStateParam&, std::vector<ArgSpec>&) {}
  static Result<Slot> bind(const TtsStateParam&, const Call& call) {
    if (auto* s = call.host.tts_state()) return s;
    return fail(state_not_managed_text("ttsState", call.name));
  }
  static app::TtsState& pass(Slot& s) { return *s; }
};

template <>
struct Binder<AppParam> {
  using Slot = CommandHost*;
  static void describe(const AppParam&, std::vector<ArgSpec>&) {}
  static Result<Slot> bind(const AppParam&, const Call& call) { return &call.host; }
  static CommandHost& pass(Slot& s) { return *s; }
};

// The value under `key`, nothing when the key is missing (an argument body that is not an object has no keys), or
// the raw-payload rejection.
inline Result<const json::Value*> lookup_key(std::string_view key, const Call& call) {
  if (std::holds_alternative<RawBytes>(call.body)) return fail(bytes_payload_text(key, call.name));
  const auto& body = std::get<json::Value>(call.body);
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

template <class T>
struct Binder<Required<T>> {
  using Slot = T;
  static void describe(const Required<T>& p, std::vector<ArgSpec>& out) {
    out.push_back({std::string(p.key), std::string(ArgType<T>::word)});
  }
  static Result<Slot> bind(const Required<T>& p, const Call& call) {
    const json::Value* v = GC_TRY(lookup_key(p.key, call));
    if (!v) return fail(missing_key_text(p.key, call.name));
    auto read = ArgType<T>::read(*v);
    if (!read) return fail(invalid_arg_text(p.key, call.name, read.error().message));
    return std::move(*read);
  }
  static T&& pass(Slot& s) { return std::move(s); }
};

template <class T>
struct Binder<Optional<T>> {
  using Slot = std::optional<T>;
  static void describe(const Optional<T>& p, std::vector<ArgSpec>& out) {
    out.push_back({std::string(p.key), std::string(ArgType<T>::word) + "?"});
  }
  static Result<Slot> bind(const Optional<T>& p, const Call& call) {
    const json::Value* v = GC_TRY(lookup_key(p.key, call));
    if (!v || v->is_null()) return Slot{};
    auto read = ArgType<T>::read(*v);
    if (!read) return fail(invalid_arg_text(p.key, call.name, read.error().message));
    return Slot(std::move(*read));
  }
  static Slot&& pass(Slot& s) { return std::move(s); }
};

template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// A body answers its value, or its error text unchanged with its kind.
template <class F, class... Args>
Answer call_body(const F& body, Args&&... args) {
  using R = std::invoke_result_t<const F&, Args...>;
  if constexpr (std::is_void_v<R>) {
    std::invoke(body, std::forward<Args>(args)...);
    return Answer::success("null");
  } else if constexpr (IsResult<R>::value) {
    R r = std::invoke(body, std::forward<Args>(args)...);
    if (!r) return Answer::rejection(std::move(r.error()));
    if constexpr (std::is_void_v<typename R::value_type>)
      return Answer::success("null");
    else
      return Answer::success(reply_json(*r));
  } else {
    return Answer::success(reply_json(std::invoke(body, std::forward<Args>(args)...)));
  }
}

template <class F, class... P>
Answer bind_and_run(const F& body, const std::tuple<P...>& params, const Call& call) {
  std::tuple<std::optional<typename Binder<P>::Slot>...> slots;
  std::optional<Error> failure;
  // Declaration order; the first failing parameter decides the text and later ones are not examined.
  auto bind_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using B = Binder<std::tuple_element_t<I, std::tuple<P...>>>;
      auto bound = B::bind(std::get<I>(params), call);
      if (!bound) {
        failure = std::move(bound.error());
        return false;
      }
      std::get<I>(slots).emplace(std::move(*bound));
      return true;
    }() && ...);
  };
  if (!bind_all(std::index_sequence_for<P...>{})) return Answer::rejection(std::move(*failure));
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return call_body(body, Binder<std::tuple_element_t<I, std::tuple<P...>>>::pass(*std::get<I>(slots))...);
  }(std::index_sequence_for<P...>{});
}

template <class F, class... P>
Command make_command(std::string_view name, Execution execution, F body, P... params) {
  Command c;
  c.name = std::string(name);
  c.execution = execution;
  (detail::Binder<P>::describe(params, c.args), ...);
  c.run = [body = std::move(body), params = std::make_tuple(params...)](const Call& call) {
    return bind_and_run(body, params, call);
  };
  return c;
}

}  // namespace detail

// A command run one at a time, in arrival order, on the command thread.
template <class F, class... P>
Command command(std::string_view name, F body, P... params) {
  return detail::make_command(name, Execution::Ordered, std::move(body), params...);
}

// A command that asks the streamer for a file: it waits as long as the picker stays open, so it runs on the picker
// thread, one picker at a time, beside the command thread.
template <class F, class... P>
Command picker_command(std::string_view name, F body, P... params) {
  return detail::make_command(name, Execution::Picker, std::move(body), params...);
}

// A command run as a task of its own on the worker pool, side by side with every other call.
template <class F, class... P>
Command async_command(std::string_view name, F body, P... params) {
  return detail::make_command(name, Execution::Async, std::move(body), params...);
}

}  // namespace gc::commands
