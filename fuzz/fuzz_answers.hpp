#pragma once
// A stand-in for the outside services in a fuzz target: a loopback HTTP server of this process that answers every
// request with the answer set last (status and body), so the program's own clients fetch the fuzz input as the
// service's answer and parse it where they parse the real one. Point the endpoints at fuzz_answers_origin(). The
// server lives until the process ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/endpoints.hpp"
#include "platform/local_http/request.hpp"
#include "platform/local_http/server.hpp"

namespace gc::fuzz {

struct FuzzAnswer {
  std::mutex mutex;
  int status = 200;
  std::string body;
};

inline FuzzAnswer& fuzz_answer() {
  static FuzzAnswer* answer = new FuzzAnswer;  // never destroyed: the server's threads still look at it at exit
  return *answer;
}

inline void set_fuzz_answer(int status, std::string_view body) {
  FuzzAnswer& a = fuzz_answer();
  std::lock_guard lock(a.mutex);
  a.status = status;
  a.body.assign(body);
}

// The statuses the clients tell apart, picked by one byte of the input. Not 429 or 503: a client would wait out
// the time a body asks for (the target reads such waits itself, with http::requested_wait).
inline int fuzz_status(std::uint8_t byte) {
  static constexpr int kStatuses[] = {200, 200, 200, 200, 400, 401, 403, 404, 500};
  return kStatuses[byte % (sizeof kStatuses / sizeof kStatuses[0])];
}

inline const std::string& fuzz_answers_origin() {
  static const std::string origin = [] {
    namespace lh = platform::local_http;
    lh::ServerConfig config;
    config.loop_threads = 1;
    config.worker_threads = 1;
    config.make_reader = [] { return std::make_unique<lh::StrictHeadReader>(); };
    config.handler = [](std::shared_ptr<lh::Exchange> ex) {
      ex->read_body([](std::shared_ptr<lh::Exchange> ex) {
        FuzzAnswer& a = fuzz_answer();
        std::lock_guard lock(a.mutex);
        ex->respond(lh::simple_response(a.status, "application/json", a.body));
      });
    };
    auto server = lh::LocalServer::start(std::move(config));
    if (!server) {
      std::fprintf(stderr, "fuzz answers: %s\n", server.error().message.c_str());
      std::abort();
    }
    static lh::LocalServer* kept = server->release();
    return "http://127.0.0.1:" + std::to_string(kept->port());
  }();
  return origin;
}

// A target's start for each input: on the first, `aim(endpoints, origin)` points the services the target calls at
// the stand-in; then the input's first byte picks the status and the bytes after the first `header` ones are the
// answer. Empty when the input is shorter than `header` (nothing is set then).
template <class Aim>
std::optional<std::string_view> answer_from_input(const std::uint8_t* data, std::size_t size, std::size_t header,
                                                  Aim aim) {
  static const bool pointed = [&] {
    http::Endpoints e;
    aim(e, fuzz_answers_origin());
    http::set_endpoints(e);
    return true;
  }();
  (void)pointed;
  if (size < header || header == 0) return std::nullopt;
  const std::string_view body(reinterpret_cast<const char*>(data) + header, size - header);
  set_fuzz_answer(fuzz_status(data[0]), body);
  return body;
}

}  // namespace gc::fuzz
