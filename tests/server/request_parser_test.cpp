/*
 * Checks how a request head is read from a byte stream and how a request target becomes a decoded
 * path. Most tests go through parse(), which hands the text to a RequestHeadParser in pieces of a
 * chosen size and then ends the stream, so a result that depended on where the bytes were split
 * would show up. The state says which result counts: the head after complete, the error after
 * failed. The path test calls decode_request_path directly.
 */
#include "server/http_request.hpp"

#include <gtest/gtest.h>

namespace gc::server {
namespace {

// Feeds the bytes in pieces of `step` (so a line may arrive split anywhere), then ends the stream when asked.
RequestHeadParser parse(std::string_view bytes, std::size_t step = 1, bool eof = true, RequestLimits limits = {}) {
  RequestHeadParser p(limits);
  std::size_t pos = 0;
  // Feeding stops as soon as the parser leaves its two reading states, because bytes behind the
  // head belong to the body and are not its to take.
  while (pos < bytes.size() && (p.state() == RequestHeadParser::State::request_line ||
                                p.state() == RequestHeadParser::State::header_lines)) {
    const std::string_view piece = bytes.substr(pos, step);
    const std::size_t used = p.feed(piece);
    pos += used;
    // A short count means the parser wants no more; leaving here also keeps a feed that takes
    // nothing from looping forever.
    if (used < piece.size()) break;
  }
  if (eof) p.finish();
  return p;
}

TEST(RequestHead, ReadsMethodTargetAndTheHeadersItUses) {
  // One byte at a time, pieces that cut words and line ends, and the whole text at once must give
  // the same head.
  for (std::size_t step : {1u, 7u, 4096u}) {
    auto p = parse(
        "POST  /fi%72e?x=1  HTTP/1.1\r\nHost: localhost:4747\r\nRANGE: bytes=1-2 \r\nContent-Length: +12\r\n"
        "origin:  http://localhost:4747\r\nX-Other: 1\r\nRange: bytes=3-4\r\n\r\nbody",
        step, false);
    ASSERT_EQ(p.state(), RequestHeadParser::State::complete) << step;
    const RequestHead& h = p.head();
    EXPECT_EQ(h.method, "POST");
    EXPECT_EQ(h.target, "/fi%72e?x=1");
    // %72 is "r" and the query is cut, while target above keeps the raw spelling.
    EXPECT_EQ(h.path, "/fire");
    EXPECT_EQ(h.range, "bytes=3-4");  // a later line replaces the earlier one
    EXPECT_EQ(h.origin, "http://localhost:4747");
    EXPECT_EQ(h.content_length, 12u);
    EXPECT_EQ(h.hosts, std::vector<std::string>{"localhost:4747"});
  }
}

TEST(RequestHead, StopsConsumingAtTheEndOfTheHead) {
  RequestHeadParser p;
  const std::string bytes = "GET / HTTP/1.1\r\n\r\nBODY";
  // The count covers the blank line but not the body: 18 of the 22 bytes, so the caller knows
  // where BODY starts.
  EXPECT_EQ(p.feed(bytes), bytes.size() - 4);
  EXPECT_EQ(p.state(), RequestHeadParser::State::complete);
}

TEST(RequestHead, ContentLengthEdgeCases) {
  struct Case {
    std::string value;
    std::uint64_t length;
    bool capped;
  };
  // Anything that is not a plain number, including one too large for 64 bits, counts as 0 and is
  // not capped. A length of exactly kBodyCap and one above it both read as kBodyCap, so only the
  // flag tells them apart.
  const std::vector<Case> cases = {
      {"0", 0, false},         {"17", 17, false},      {"+5", 5, false},
      {"-5", 0, false},        {"abc", 0, false},      {"", 0, false},
      {"1 2", 0, false},       {"5000000", kBodyCap, true},
      {"1048576", kBodyCap, false},                    {"99999999999999999999999", 0, false},
  };
  for (const auto& c : cases) {
    auto p = parse("POST /fire HTTP/1.1\r\ncontent-LENGTH: " + c.value + "\r\n\r\n");
    ASSERT_EQ(p.state(), RequestHeadParser::State::complete) << c.value;
    EXPECT_EQ(p.head().content_length, c.length) << c.value;
    EXPECT_EQ(p.head().content_length_capped, c.capped) << c.value;
  }
}

TEST(RequestHead, EndOfStreamEndsTheHeadWithWhatWasRead) {
  struct Case {
    std::string bytes;
    RequestHeadParser::State state;
    std::string method, target;
  };
  // A line cut off by the end of the stream still counts as read; only a stream without a single
  // byte fails.
  const std::vector<Case> cases = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n", RequestHeadParser::State::complete, "GET", "/a"},
      {"GET /partial", RequestHeadParser::State::complete, "GET", "/partial"},
      {"GET\r\n\r\n", RequestHeadParser::State::complete, "GET", "/"},      // no target: "/"
      {"\r\n\r\n", RequestHeadParser::State::complete, "", "/"},           // no word at all
      {"", RequestHeadParser::State::failed, "", "/"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.bytes);
    EXPECT_EQ(p.state(), c.state) << c.bytes;
    if (c.state == RequestHeadParser::State::complete) {
      EXPECT_EQ(p.head().method, c.method) << c.bytes;
      EXPECT_EQ(p.head().target, c.target) << c.bytes;
    }
  }
  EXPECT_EQ(parse("").error(), HeadError::closed_before_request);
}

TEST(RequestHead, RefusesWithANamedErrorAtEachCap) {
  const RequestLimits limits{64, 64, 256, 5};
  struct Case {
    std::string name, bytes;
    HeadError error;
  };
  // Each text breaks one limit and stays within the others. Five lines of 55 bytes make 275, over
  // the section's 256 but within five lines of 64; six lines of "A: 1" are tiny but one too many.
  const std::vector<Case> cases = {
      {"request line", "GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", HeadError::request_line_too_long},
      {"request line without end", "GET /" + std::string(100, 'a'), HeadError::request_line_too_long},
      {"header line", "GET / HTTP/1.1\r\nX: " + std::string(100, 'b') + "\r\n\r\n", HeadError::header_line_too_long},
      {"header section", [] {
         std::string s = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 5; ++i) s += "X-Long-Name: " + std::string(40, 'c') + "\r\n";
         return s + "\r\n";
       }(),
       HeadError::header_section_too_large},
      {"header count", [] {
         std::string s = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 6; ++i) s += "A: 1\r\n";
         return s + "\r\n";
       }(),
       HeadError::too_many_header_lines},
      {"invalid UTF-8 in request line", "GET /\xFF HTTP/1.1\r\n\r\n", HeadError::invalid_utf8},
      {"invalid UTF-8 in header", "GET / HTTP/1.1\r\nX: \xC3\x28\r\n\r\n", HeadError::invalid_utf8},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 4096u}) {
      auto p = parse(c.bytes, step, true, limits);
      EXPECT_EQ(p.state(), RequestHeadParser::State::failed) << c.name << " step " << step;
      EXPECT_EQ(p.error(), c.error) << c.name << " step " << step;
    }
  }
}

TEST(RequestHead, ALineExactlyAtTheCapIsAccepted) {
  const RequestLimits limits{32, 32, 1024, 10};
  // "GET /" is 5 bytes and " HTTP/1.1" with its line end 11, which leaves 16 letters to reach 32.
  // The cap therefore includes the line end.
  const std::string line = "GET /" + std::string(32 - 5 - 11, 'a') + " HTTP/1.1\r\n";
  ASSERT_EQ(line.size(), 32u);
  auto p = parse(line + "\r\n", 1, true, limits);
  EXPECT_EQ(p.state(), RequestHeadParser::State::complete);
}

TEST(RequestPath, DecodesPercentBytesAfterCuttingTheQuery) {
  struct Case {
    std::string target, path;
  };
  // Broken escapes and "+" stay as they are, a byte that is not valid UTF-8 becomes U+FFFD, and
  // ".." is decoded but not resolved here.
  const std::vector<Case> cases = {
      {"/a%20b", "/a b"},
      {"/%2e%2E/x", "/../x"},
      {"/a+b", "/a+b"},
      {"/50%", "/50%"},
      {"/%zz%4", "/%zz%4"},
      {"/%C3%A9", "/\xC3\xA9"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/x?y=%41", "/x"},
      {"?control=1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_request_path(c.target), c.path) << c.target;
}

}  // namespace
}  // namespace gc::server
