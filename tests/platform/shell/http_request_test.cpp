// The browser backend's request reader: what it accepts, each refusal with its status, the caps.
#include <gtest/gtest.h>

#include "platform/shell/http_request.hpp"

namespace gc::shell_test {
namespace {

using namespace gc::platform::shell;

TEST(HttpRequestReader, reads_a_request_fed_one_byte_at_a_time) {
  // Content-Length promises five bytes, so the request ends after "hello" and the five bytes of
  // "EXTRA" lie beyond it.
  std::string raw =
      "POST /tok/__bridge/call?x=1&page=a%20b HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nContent-Length: 5\r\n"
      "Origin:  http://127.0.0.1:5000 \r\n\r\nhelloEXTRA";
  HttpRequestParser p;
  std::size_t used = 0;
  for (char c : raw) {
    // The loop must stop once the request is done, and feed() must report each byte before that as
    // taken. A parser that finished one byte early or late would miss the total of raw.size() - 5.
    if (p.done()) break;
    used += p.feed(std::string_view(&c, 1));
  }
  ASSERT_EQ(p.state(), HttpRequestParser::State::complete);
  EXPECT_EQ(used, raw.size() - 5);
  auto& r = p.request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/tok/__bridge/call");
  EXPECT_EQ(r.query_value("x"), "1");
  // Query values are percent-decoded, so a%20b reads as "a b". An absent key gives an empty
  // string.
  EXPECT_EQ(r.query_value("page"), "a b");
  EXPECT_EQ(r.query_value("missing"), "");
  EXPECT_EQ(r.header("host"), "127.0.0.1:5000");
  // The value was sent with two spaces before it and one after. All are trimmed, and the name is
  // found in lower case.
  EXPECT_EQ(r.header("origin"), "http://127.0.0.1:5000");
  EXPECT_EQ(r.body, "hello");
}

TEST(HttpRequestReader, refusals_name_their_reason) {
  struct Case {
    std::string raw;
    int status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"GET /\r\n\r\n", 400, "malformed request line"},
      {"GET / HTTP/1.1 x\r\n\r\n", 400, "malformed request line"},
      {"G(T / HTTP/1.1\r\n\r\n", 400, "malformed method"},
      {"GET / HTTP/2\r\n\r\n", 505, "unsupported HTTP version"},
      {"GET http://evil/ HTTP/1.1\r\n\r\n", 400, "malformed request target"},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", 400, "malformed request target"},
      {"GET / HTTP/1.1\nHost: x\r\n\r\n", 400, "line not ended by CRLF"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400, "malformed header field"},
      {"GET / HTTP/1.1\r\n: v\r\n\r\n", 400, "malformed header field"},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", 400, "malformed header field"},
      {"GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", 400, "malformed header value"},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400, "repeated Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400, "malformed Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "malformed Content-Length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501, "transfer codings are not supported"},
  };
  // Each case gets a fresh parser, so one refusal cannot colour the next.
  for (const auto& c : cases) {
    HttpRequestParser p;
    p.feed(c.raw);
    ASSERT_EQ(p.state(), HttpRequestParser::State::failed) << c.raw;
    EXPECT_EQ(p.error_status(), c.status) << c.raw;
    EXPECT_EQ(p.error(), c.reason) << c.raw;
  }
}

TEST(HttpRequestReader, caps_hold_at_their_limits) {
  HttpLimits limits{.request_line = 64, .header_block = 128, .header_count = 3, .body = 10};
  // The parser is returned by value and questioned after the raw text may be gone, so its error
  // must not point into the input.
  auto run = [&](const std::string& raw) {
    HttpRequestParser p(limits);
    p.feed(raw);
    return p;
  };
  // "GET /" and " HTTP/1.1" take 14 bytes and the CR one more. With 49 letters the line is 63
  // bytes, or 64 with its CR, which is exactly the cap.
  std::string line_at_cap = "GET /" + std::string(64 - 15, 'a') + " HTTP/1.1";
  ASSERT_EQ(line_at_cap.size() + 1, 64u);  // the CR counts
  EXPECT_EQ(run(line_at_cap + "\r\n\r\n").state(), HttpRequestParser::State::complete);
  auto long_line = run("GET /" + std::string(64, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(long_line.error_status(), 414);

  // Four short fields stay far below 128 bytes, so only the count cap of 3 can refuse them. The
  // next case is the reverse: one field, but over 200 bytes.
  auto many = run("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n");
  EXPECT_EQ(many.error_status(), 431);
  EXPECT_EQ(many.error(), "too many header fields");
  auto big_block = run("GET / HTTP/1.1\r\nA: " + std::string(200, 'x') + "\r\n\r\n");
  EXPECT_EQ(big_block.error_status(), 431);
  EXPECT_EQ(big_block.error(), "header block too large");

  EXPECT_EQ(run("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789").state(),
            HttpRequestParser::State::complete);
  // The declared length of 11 is refused from the header alone, as no body byte was sent.
  auto big_body = run("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n");
  EXPECT_EQ(big_body.error_status(), 413);
}

TEST(HttpRequestReader, a_body_not_yet_arrived_keeps_it_waiting) {
  HttpRequestParser p;
  // Two of four promised bytes have come. That is no error: the state stays at body, and the next
  // feed() appends to what is already held.
  p.feed("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
  EXPECT_EQ(p.state(), HttpRequestParser::State::body);
  p.feed("cd");
  EXPECT_EQ(p.state(), HttpRequestParser::State::complete);
  EXPECT_EQ(p.request().body, "abcd");
}

}  // namespace
}  // namespace gc::shell_test
