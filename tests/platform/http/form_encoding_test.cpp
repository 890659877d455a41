/*
 * Checks the form encoder at two levels: single components byte by byte, then whole lists of pairs
 * joined with = and &.
 */
#include "platform/http/form_encoding.hpp"

#include <gtest/gtest.h>

namespace gc::http {
namespace {

TEST(FormEncoding, EncodesEachByteByTheFormRules) {
  struct Case {
    std::string in, out;
  };
  // Encoding works on bytes, not characters: a two-byte UTF-8 letter gives two escapes. The
  // explicit length 3 keeps the NUL inside the input.
  const std::vector<Case> cases = {
      {"abcXYZ019", "abcXYZ019"},
      {"*-._", "*-._"},
      {"~", "%7E"},
      {"a b", "a+b"},
      {"+&=%", "%2B%26%3D%25"},
      {"urn:ietf:params", "urn%3Aietf%3Aparams"},
      {"https://127.0.0.1:1/callback", "https%3A%2F%2F127.0.0.1%3A1%2Fcallback"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode_component(c.in), c.out) << c.in;
}

TEST(FormEncoding, KeepsThePairsInTheOrderGiven) {
  EXPECT_EQ(form_encode({{"scopes", "chat:read bits:read"}, {"client_id", "abc"}, {"empty", ""}}),
            "scopes=chat%3Aread+bits%3Aread&client_id=abc&empty=");
  EXPECT_EQ(form_encode({}), "");
}

}  // namespace
}  // namespace gc::http
