/*
 * Checks how the announcement settings are loaded, saved and written as a compact reply. The
 * settings lie in a JSON file, but saving puts the webhook in a protected file beside it, and
 * loading joins the two again. Tests write or read these files directly and compare them with what
 * `get_announce` and `save_announce` do. A webhook still in plain text in the JSON is accepted on
 * load and leaves it at the next save.
 */
#include "model/announce.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Announce;

class AnnounceFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "announce.json"; }
  fs::path webhook_file() const { return imported() / "announce-webhook.bin"; }
  // A fixed key, so what one call protects a later call in the same test can open again.
  platform::FixedKeyProtection protection_{test_key(5)};
};

TEST_F(AnnounceFile, loads_by_case) {
  struct Case {
    const char* file;  // nullptr: no file
    Announce expected;
  };
  const Announce defaults = model::default_announce();
  // A null for a text, a repeated key or a sixth list entry rejects the whole file, and the
  // defaults apply. An unknown key is ignored, and a list of five is read by position.
  const std::vector<Case> cases = {
      {nullptr, defaults},
      {R"({"enabled":true})", {true, "", "", "", ""}},  // a decoded file lacking `message` keeps it empty
      {R"({"enabled":true,"title":null})", defaults},
      {R"({"enabled":true,"enabled":false})", defaults},
      {R"([true,"https://hook","Live!","T","@here"])", {true, "https://hook", "Live!", "T", "@here"}},
      {R"([true,"","","","",1])", defaults},
      {R"({"enabled":true,"extra":[1]})", {true, "", "", "", ""}},
  };
  for (const auto& c : cases) {
    // Does nothing when the file is absent, as in the first row.
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    EXPECT_EQ(model::get_announce(root(), protection_), c.expected) << (c.file ? c.file : "(none)");
  }
  EXPECT_EQ(defaults.message, "\xF0\x9F\x94\xB4 We're LIVE now! Come hang \xE2\x86\x92 {url}");
}

TEST_F(AnnounceFile, webhook_is_kept_protected_beside_the_file) {
  fs::remove_all(imported());  // saving creates the folder
  const Announce a{true, "  https://discord.example/api/webhooks/1/secret  ", "Live {url}", "Title", "@here"};
  ASSERT_TRUE(model::save_announce(root(), a, protection_).has_value());
  EXPECT_EQ(read_text(file()),
            "{\n  \"enabled\": true,\n  \"discord_webhook\": \"\",\n  \"message\": \"Live {url}\",\n"
            "  \"title\": \"Title\",\n  \"mention\": \"@here\"\n}");
  // The webhook's text must not be readable in the protected file.
  EXPECT_EQ(read_text(webhook_file()).find("secret"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(webhook_file().c_str(), &st), 0);
  // The mask keeps the permission bits: the owner may read and write, others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Stored as given, spaces included.
  EXPECT_EQ(model::get_announce(root(), protection_), a);

  Announce cleared = a;
  // Saving an empty webhook deletes the protected file, so the old address cannot come back on the
  // next load.
  cleared.discord_webhook.clear();
  ASSERT_TRUE(model::save_announce(root(), cleared, protection_).has_value());
  EXPECT_FALSE(fs::exists(webhook_file()));
  EXPECT_EQ(model::get_announce(root(), protection_).discord_webhook, "");
}

TEST_F(AnnounceFile, plaintext_webhook_of_an_older_file_still_loads_and_moves) {
  write_text(file(), R"({"enabled":true,"discord_webhook":"https://hook/clear"})");
  Announce loaded = model::get_announce(root(), protection_);
  EXPECT_EQ(loaded.discord_webhook, "https://hook/clear");
  // Saving what was loaded is what moves the webhook out of the JSON.
  ASSERT_TRUE(model::save_announce(root(), loaded, protection_).has_value());
  EXPECT_EQ(read_text(file()).find("hook/clear"), std::string::npos);
  EXPECT_EQ(model::get_announce(root(), protection_).discord_webhook, "https://hook/clear");
}

TEST_F(AnnounceFile, compact_reply_carries_the_webhook_in_declared_order) {
  // The webhook is included in clear here, unlike in the saved JSON, and an empty mention is still
  // written.
  EXPECT_EQ(model::write_announce_compact({true, "https://h", "m", "t", ""}),
            R"({"enabled":true,"discord_webhook":"https://h","message":"m","title":"t","mention":""})");
}

}  // namespace
}  // namespace gc::model_test
