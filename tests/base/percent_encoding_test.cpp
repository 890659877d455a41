#include "base/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gc {
namespace {

TEST(PercentEncoding, escapes_every_byte_but_the_unreserved_ones) {
  struct Case {
    std::string in, percent, form;
  };
  const std::vector<Case> cases = {
      {"aZ09-._~", "aZ09-._~", "aZ09-._%7E"},
      {"a b+c&d=e", "a%20b%2Bc%26d%3De", "a+b%2Bc%26d%3De"},
      {"*", "%2A", "*"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf%C3%A9%20%F0%9F%98%80", "caf%C3%A9+%F0%9F%98%80"},
      {"\xFF\x80", "%FF%80", "%FF%80"},  // bytes that are no UTF-8 are escaped all the same
      {std::string("a\0/", 3), "a%00%2F", "a%00%2F"},
      {"%", "%25", "%25"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.percent) << c.in;
    EXPECT_EQ(form_encode_component(c.in), c.form) << c.in;
  }
}

TEST(PercentDecoding, decodes_valid_escapes_and_keeps_or_refuses_the_rest) {
  struct Case {
    std::string in;
    std::string path;   // percent_decode, "+" kept
    std::string query;  // percent_decode, "+" a space
    bool strict_ok;
    std::string strict_prefix;  // what the strict decoder gave before it stopped (the whole text when it did not)
  };
  const std::vector<Case> cases = {
      {"a%2Fb", "a/b", "a/b", true, "a/b"},
      {"%41%6a%6A", "Ajj", "Ajj", true, "Ajj"},                    // either case of hexadecimal digit
      {"a+b%2B", "a+b+", "a b+", true, "a+b+"},                    // "+" in a path is itself, in a query a space
      {"%C3%A9%F0%9F%98%80", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80", true, "\xC3\xA9\xF0\x9F\x98\x80"},
      {"x%zz", "x%zz", "x%zz", false, "x"},                         // not hexadecimal
      {"x%4", "x%4", "x%4", false, "x"},                            // cut short at the end
      {"x%", "x%", "x%", false, "x"},
      {"%%41", "%A", "%A", false, ""},                              // the first "%" is no escape, the second is
      {"a%00b", std::string("a\0b", 3), std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"%ff", "\xFF", "\xFF", true, "\xFF"},                        // bytes, not text
      {"", "", "", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.in), c.path) << c.in;
    EXPECT_EQ(percent_decode(c.in, PlusSign::space), c.query) << c.in;
    std::string out = "left over";
    EXPECT_EQ(percent_decode_strict(c.in, out), c.strict_ok) << c.in;
    EXPECT_EQ(out, c.strict_prefix) << c.in;
  }
  std::string out;
  EXPECT_TRUE(percent_decode_strict("a+b", out, PlusSign::space));
  EXPECT_EQ(out, "a b");
}

TEST(FormDecoding, reads_a_form_value_as_text) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a+b%2Fc%zz%4", "a b/c%zz%4"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%ff", R},
      {"%C3", R},              // a cut-off sequence
      {"%C3%28", R + "("},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_decode_component(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace gc
