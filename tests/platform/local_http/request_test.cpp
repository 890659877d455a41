/*
 * Checks both ends of a local HTTP exchange without a socket. Raw request text is split into the
 * words of its first line, and query strings into pairs and decoded values. Response heads are
 * then built step by step and compared byte for byte, so field order and blank lines count as
 * well.
 */
#include "platform/local_http/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local_http/response_head.hpp"

namespace gc::platform::local_http {
namespace {

TEST(RequestLine, words_of_the_first_line_split_at_ascii_white_space) {
  struct Case {
    std::string request;
    std::vector<std::string> words;
  };
  // A line feed ends the line, while a carriage return inside it only separates words, as "/a\rb"
  // shows.
  const std::vector<Case> cases = {
      {"GET /callback?code=a%20b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {"GET", "/callback?code=a%20b", "HTTP/1.1"}},
      {" GET\t\f/x \v HTTP/1.0 \r", {"GET", "/x", "HTTP/1.0"}},
      {"GET /a\nPOST /b HTTP/1.1", {"GET", "/a"}},  // only the first line counts
      {"GET /a\rb HTTP/1.1", {"GET", "/a", "b", "HTTP/1.1"}},
      {"GET /caf\xC3\xA9\xC2\xA0x", {"GET", "/caf\xC3\xA9\xC2\xA0x"}},  // no-break space is no separator here
      {"GET", {"GET"}},                                                  // a truncated request line
      {"\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto words = request_line_words(c.request);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << testing::PrintToString(c.request);
  }
}

TEST(QueryPairs, every_piece_in_order_with_or_without_a_value) {
  // Four separators make five pieces: "a=1", "b", "=c", "d=x=y" and the empty one after the last
  // &. Only the first = splits, and a piece without one has no value at all, which differs from an
  // empty value.
  const auto pairs = query_pairs("a=1&b&=c&d=x=y&");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].key, "a");
  EXPECT_EQ(pairs[0].value, "1");
  EXPECT_EQ(pairs[1].key, "b");
  EXPECT_FALSE(pairs[1].value);
  EXPECT_EQ(pairs[2].key, "");
  EXPECT_EQ(pairs[2].value, "c");
  EXPECT_EQ(pairs[3].value, "x=y");
  EXPECT_EQ(pairs[4].key, "");
  EXPECT_FALSE(pairs[4].value);
  ASSERT_EQ(query_pairs("").size(), 1u);
}

TEST(QueryValue, plus_is_a_space_and_a_bad_escape_or_nul_gives_nothing) {
  struct Case {
    std::string query, key, value;
  };
  // The first piece with the key decides even when it cannot be decoded: "q=%zz&q=2" gives
  // nothing, not 2.
  const std::vector<Case> cases = {
      {"q=a+b%2Bc", "q", "a b+c"},
      {"q=%C3%A9", "q", "\xC3\xA9"},
      {"q=1&q=2", "q", "1"},  // the first one counts
      {"q=%zz&q=2", "q", ""},
      {"q=%00", "q", ""},
      {"q", "q", ""},
      {"p=1", "q", ""},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.query = c.query;
    EXPECT_EQ(request.query_value(c.key), c.value) << c.query;
  }
}

TEST(ResponseHead, writes_the_status_line_and_fields_in_the_order_added) {
  // The zero carries its type because a bare 0 could also convert to a null pointer.
  EXPECT_EQ(ResponseHead(404).field("Content-Length", std::uint64_t{0}).finish(),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  // A field_if without a value writes no line at all, and finish appends the body without adding a
  // length. simple_response below does add one.
  EXPECT_EQ(ResponseHead(431, "Request Header Fields Too Large")
                .field("Content-Type", "text/plain")
                .field_if("Access-Control-Allow-Origin", std::nullopt)
                .field_if("Vary", std::string("Origin"))
                .finish("body"),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\nVary: Origin\r\n\r\nbody");
  EXPECT_EQ(simple_response(200, "text/html", "<p>"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\nConnection: close\r\n\r\n<p>");
}

}  // namespace
}  // namespace gc::platform::local_http
