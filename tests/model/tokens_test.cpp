/*
 * Checks the Spotify and YouTube token records and the protected file that holds the YouTube ones.
 * The record tests compare decoded values and error texts, and make sure that a misplaced token is
 * not quoted in them. The file tests save and load through a fixed key, then set up a missing
 * file, a backup, a foreign key, incomplete data and a symbolic link to see what load and the link
 * status make of them. Loading tells these failures apart by text, while the link status turns
 * them into an unlinked state.
 */
#include "model/tokens.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::SpotifyTokens;
using model::YoutubeTokens;

TEST(SpotifyTokensRecord, reader_table) {
  struct Case {
    const char* value;
    const char* error;  // nullptr: decodes
  };
  // The array form needs exactly three elements, since no Spotify field has a default. Unknown
  // object keys such as scope are ignored, but a fourth array element is refused. Expiry has to be
  // a whole number from 0 up.
  const std::vector<Case> cases = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":0})", nullptr},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"scope":"x"})", nullptr},
      {R"(["a","r",5])", nullptr},
      {R"({"access_token":"a","refresh_token":"r"})", "missing field `expires_at`"},
      {R"(["a","r"])", "invalid length 2, expected struct Tokens with 3 elements"},
      {R"(["a","r",5,1])", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Tokens"},
      {R"({"access_token":"a","refresh_token":"r","expires_at":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"access_token":"a","refresh_token":"r","expires_at":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"access_token":null,"refresh_token":"r","expires_at":1})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto t = model::spotify_tokens_from_json(parse(c.value));
    expect_read(t, c.error, c.value);
  }
  EXPECT_EQ(model::spotify_tokens_from_json(parse(R"(["a","r",5])")).value(), (SpotifyTokens{"a", "r", 5}));
  // The Spotify writer puts the keys in alphabetical order, so expires_at comes before
  // refresh_token. The YouTube text form further down keeps the field order instead.
  EXPECT_EQ(json::write_json_compact(model::spotify_tokens_to_json({"a", "r", 9})),
            R"({"access_token":"a","expires_at":9,"refresh_token":"r"})");
}

// A token in the wrong place must not end up in an error text that reaches the dashboard or a log.
TEST(TokenRecords, reader_errors_never_quote_a_token) {
  const std::string token = "ya29.SECRET-\\\"-TOKEN";
  // After C++ unescaping this holds three backslashes and a quote, which JSON reads as one
  // backslash and one quote. The token therefore contains characters that would need escaping if a
  // message quoted it.
  const std::string escaped = "ya29.SECRET-\\\\\\\"-TOKEN";
  auto spotify = model::spotify_tokens_from_json(parse(R"(["a","r",")" + escaped + R"("])"));
  ASSERT_FALSE(spotify.has_value());
  // The text says only "a string", where the sound reader would quote the value it was given.
  EXPECT_EQ(spotify.error().message, "invalid type: a string, expected u64");
  auto youtube = model::youtube_tokens_from_text(R"({"access_token":"a","refresh_token":"r","expires_at":")" +
                                                 escaped + R"(","channel_id":"c","channel_title":"t"})");
  ASSERT_FALSE(youtube.has_value());
  EXPECT_EQ(youtube.error().message.find("SECRET"), std::string::npos) << youtube.error().message;
  EXPECT_TRUE(youtube.error().message.starts_with("invalid type: a string, expected u64 at line 1 column "));
}

TEST(YoutubeTokensRecord, text_form_and_reader) {
  const YoutubeTokens t{"acc", "ref", 1700000000, "UC1", "My \"Channel\""};
  EXPECT_EQ(model::youtube_tokens_to_text(t),
            R"({"access_token":"acc","refresh_token":"ref","expires_at":1700000000,"channel_id":"UC1","channel_title":"My \"Channel\""})");
  EXPECT_EQ(model::youtube_tokens_from_text(model::youtube_tokens_to_text(t)).value(), t);

  // Compared as prefixes below, because the text reader may add the position after the message.
  // The last row is a complete record followed by a stray x, which has to fail as well.
  const std::vector<std::pair<const char*, const char*>> refusals = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":1,"channel_id":"c"})", "missing field `channel_title`"},
      {R"(["a","r",1,"c"])", "invalid length 4, expected struct Tokens with 5 elements"},
      {R"({"access_token":"a","refresh_token":"r","expires_at":1,"channel_id":"c","channel_title":"t"} x)",
       "trailing characters"},
  };
  for (const auto& [text, message] : refusals) {
    auto r = model::youtube_tokens_from_text(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_TRUE(r.error().message.starts_with(message)) << r.error().message;
  }
  EXPECT_EQ(model::youtube_link_status_to_text({true, false, "", ""}),
            R"({"configured":true,"linked":false,"channel_id":"","channel_title":""})");
}

// Each test gets its own data root and a protection with key 7; a file written under another key
// must not open with it.
class YoutubeTokenFile : public DataRootTest {
 protected:
  fs::path file() const { return model::youtube_token_path(root()); }
  platform::FixedKeyProtection protection_{test_key(7)};
};

TEST_F(YoutubeTokenFile, saved_file_is_protected_private_and_loads_back) {
  const YoutubeTokens t{"access-secret", "refresh-secret", 42, "UC9", "Nine"};
  ASSERT_TRUE(model::save_youtube_tokens(file(), t, protection_).has_value());
  // Both tokens contain the word "secret", so one search of the raw bytes covers the two of them.
  const std::string bytes = read_text(file());
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(model::load_youtube_tokens(file(), protection_).value(), t);
  // The final file is the only one in the folder, so a first save leaves neither a temporary file
  // nor a backup.
  EXPECT_EQ(files_below(imported()), std::vector<fs::path>{"youtube-oauth.bin"});

  // The configured flag is passed through as given. Linked depends on the saved tokens alone, so
  // it is true here although configured is false.
  EXPECT_EQ(model::youtube_link_status(root(), false, protection_), (model::YoutubeLinkStatus{false, true, "UC9", "Nine"}));
}

TEST_F(YoutubeTokenFile, backup_is_read_only_when_the_file_cannot_be_read) {
  const YoutubeTokens t{"a", "r", 1, "c", "t"};
  ASSERT_TRUE(model::save_youtube_tokens(file(), t, protection_).has_value());
  // += appends to the whole path, which gives youtube-oauth.bin.bak. Nothing is left under the
  // real name, so load has to turn to the backup.
  fs::rename(file(), fs::path(file()) += ".bak");
  EXPECT_EQ(model::load_youtube_tokens(file(), protection_).value(), t);

  // A file that is there but does not unprotect is not replaced by its backup.
  write_text(file(), "garbage");
  auto r = model::load_youtube_tokens(file(), protection_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The saved YouTube connection could not be unlocked on this Windows account");
}

TEST_F(YoutubeTokenFile, load_failures_and_the_status_they_give) {
  auto missing = model::load_youtube_tokens(file(), protection_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("read YouTube link: ")) << missing.error().message;
  // A missing file is an ordinary unlinked status with empty channel texts, not an error for the
  // caller.
  EXPECT_EQ(model::youtube_link_status(root(), true, protection_), (model::YoutubeLinkStatus{true, false, "", ""}));

  // Another user's key cannot open it.
  platform::FixedKeyProtection other(test_key(8));
  ASSERT_TRUE(model::save_youtube_tokens(file(), {"a", "r", 1, "c", "t"}, other).has_value());
  EXPECT_EQ(model::load_youtube_tokens(file(), protection_).error().message,
            "The saved YouTube connection could not be unlocked on this Windows account");

  // Four of the five keys: protected fine, but does not decode.
  fs::create_directories(imported());
  // Written through the platform layer, because save_youtube_tokens takes a full record and could
  // not leave out a key.
  ASSERT_TRUE(platform::write_protected_file(
                  protection_, file(), R"({"access_token":"a","refresh_token":"r","expires_at":1,"channel_id":"c"})")
                  .has_value());
  auto partial = model::load_youtube_tokens(file(), protection_);
  ASSERT_FALSE(partial.has_value());
  // The prefix "read YouTube link data" marks a file that was unlocked but did not decode, unlike
  // "read YouTube link" for one that could not be read.
  EXPECT_TRUE(partial.error().message.starts_with("read YouTube link data: missing field `channel_title`"));
  EXPECT_EQ(model::youtube_link_status(root(), false, protection_), (model::YoutubeLinkStatus{false, false, "", ""}));
}

TEST_F(YoutubeTokenFile, save_never_writes_through_a_planted_temporary_link) {
  fs::create_directories(imported());
  const fs::path outside = root() / "outside.txt";
  write_text(outside, "untouched");
  // The link sits at the path with .tmp appended. A save that opened this name and wrote through
  // the link would overwrite outside.txt.
  fs::create_symlink(outside, fs::path(file()) += ".tmp");
  ASSERT_TRUE(model::save_youtube_tokens(file(), {"a", "r", 1, "c", "t"}, protection_).has_value());
  EXPECT_EQ(read_text(outside), "untouched");
  // The link must not block the save either: the tokens load back from the real file.
  EXPECT_TRUE(model::load_youtube_tokens(file(), protection_).has_value());
}

}  // namespace
}  // namespace gc::model_test
