/*
 * Checks the sealed form of protected data under fixed keys: how much it grows, that it opens to
 * the same bytes, that equal texts seal differently, and that altered bytes or another key are
 * refused. The first test goes through FixedKeyProtection; the tampering cases use the seal and
 * open functions directly.
 */
#include <gtest/gtest.h>

#include "platform/protect/data_protection.hpp"

namespace {

using gc::platform::DataKey;

// One message serves every refusal below, so callers cannot tell a wrong key from damaged data.
constexpr std::string_view kRefused = "the protected data could not be unlocked for this user";

// The first byte is the same whatever the fill, so key_of(7) and key_of(8) differ only in the
// bytes after it.
DataKey key_of(uint8_t fill) {
  DataKey k{};
  k.fill(fill);
  k[0] = 0x5A;
  return k;
}

TEST(Seal, round_trip_keeps_every_byte) {
  const std::vector<std::string> plains = {"", "hunter2", std::string("a\0b\xff\n", 5), std::string(1 << 20, 'x')};
  gc::platform::FixedKeyProtection protection(key_of(7));
  for (const std::string& plain : plains) {
    SCOPED_TRACE(plain.size());
    auto sealed = protection.protect(plain);
    ASSERT_TRUE(sealed);
    // The overhead is 32 bytes whatever the length: "" seals to 32 bytes and "hunter2" to 39.
    EXPECT_EQ(sealed->size(), plain.size() + 4 + 12 + 16);
    EXPECT_TRUE(sealed->starts_with("GCP1"));
    // The empty text is found in any string, and a very short one could turn up by chance.
    if (plain.size() >= 4) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = protection.unprotect(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);
  }
}

TEST(Seal, same_plain_text_seals_differently_each_time) {
  gc::platform::FixedKeyProtection protection(key_of(7));
  EXPECT_NE(*protection.protect("same"), *protection.protect("same"));
}

TEST(Seal, any_change_to_the_bytes_or_another_key_is_refused) {
  const DataKey key = key_of(7);
  const std::string sealed = *gc::platform::seal_with_key(key, "obs password");
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    DataKey key;
  };
  auto flipped = [&](size_t at) {
    std::string s = sealed;
    s[at] ^= 0x01;
    return s;
  };
  // The 12-byte text seals to 44 bytes: magic at 0 to 3, nonce at 4 to 15, cipher text at 16 to
  // 27, tag at 28 to 43. Cutting to 20 leaves 4 bytes after the nonce, too few for the tag.
  const std::vector<Case> cases = {
      {"magic changed", [&] { return flipped(1); }, key},
      {"nonce changed", [&] { return flipped(4); }, key},
      {"cipher text changed", [&] { return flipped(16); }, key},
      {"tag changed", [&] { return flipped(sealed.size() - 1); }, key},
      {"cut short", [&] { return sealed.substr(0, sealed.size() - 1); }, key},
      {"too short for a tag", [&] { return sealed.substr(0, 20); }, key},
      {"byte appended", [&] { return sealed + "x"; }, key},
      {"empty", [] { return std::string(); }, key},
      {"clear text", [] { return std::string("obs password"); }, key},
      {"another key", [&] { return sealed; }, key_of(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = gc::platform::open_with_key(c.key, c.bytes());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, kRefused);
  }
}

}  // namespace
