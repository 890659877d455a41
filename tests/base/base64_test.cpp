// Base64 in both alphabets, and decoding that refuses what is not Base64.
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace gc {
namespace {

TEST(Base64, encodes_the_rfc_vectors_and_decodes_them_back) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "+//+"}};
  // The bits of the last vector split into the digits 62, 63, 63, 62, the two on which the
  // alphabets differ: +//+ here and -__- in the URL form below.
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
  EXPECT_EQ(base64url_encode_no_padding("\xfb\xff\xfe"), "-__-");
  EXPECT_EQ(base64url_encode_no_padding("fo"), "Zm8");
}

TEST(Base64, refuses_text_that_is_not_padded_base64) {
  // Z=== fails because one digit carries 6 bits, less than a byte, and Zg==Zg== because padding
  // may only end the text. Refusal is nullopt, distinct from the empty string that empty input
  // decodes to.
  for (const char* bad : {"Zm8", "Zm9v=", "Z===", "Zg=a", "Zg==Zg==", "Zm-_", "Zm9 v", "Zm9\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64_decode(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace gc
