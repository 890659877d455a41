/*
 * Pins how ObsConfig is read from text and from a parsed value, how it is written, and how its two
 * files on disk work together. The record tests need no files. The file tests run in a data root
 * of their own and go through set_obs_config and get_obs_config: obs.json carries the plain
 * members, obs-password.bin the protected password. Two kinds of default stay apart: a key absent
 * from a readable file takes its per-key default, while a missing or unreadable file gives the
 * whole of default_obs_config().
 */
#include "model/obs_config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::ObsConfig;

TEST(ObsConfigRecord, reader_table) {
  struct Case {
    const char* text;
    const char* error;  // prefix of the text reader's error; nullptr: reads
  };
  // Array elements go by position, host then port, so "hunter2" in second place is refused as a
  // u16. Port 0 reads and 70000 is past the u16 limit of 65535; 4455.0 is refused although it is a
  // whole number.
  const std::vector<Case> cases = {
      {"{}", nullptr},
      {"[]", nullptr},
      {R"({"port":0})", nullptr},
      {R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"port":4455.0})", "invalid type: floating point `4455.0`, expected u16"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"password":null})", "invalid type: null, expected a string"},
      // The record holds the password: no error quotes a text value, wherever it was found.
      {R"({"clip_on_tip_min":"5"})", "invalid type: a string, expected f64"},
      {R"(["127.0.0.1","hunter2"])", "invalid type: a string, expected u16"},
      {R"({"host":"a","host":"b"})", "duplicate field `host`"},
      {R"(["h",1,"","","","",false,0,9])", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct ObsConfig"},
  };
  for (const auto& c : cases) {
    auto r = model::obs_config_from_text(c.text);
    if (c.error == nullptr) {
      // The streamed part runs only when the check fails, so error() is not called on a result
      // that holds a value.
      EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_TRUE(r.error().message.starts_with(std::string(c.error) + " at line 1 column ")) << r.error().message;
    }
  }
  // The argument reader: a repeated key keeps its last value, a long array has its own message.
  EXPECT_EQ(model::obs_config_from_json_ref(parse(R"({"host":"a","host":"b"})")).value().host, "b");
  // The record has eight members, so the ninth element is the one too many.
  EXPECT_EQ(model::obs_config_from_json_ref(parse(R"(["h",1,"","","","",false,0,9])")).error().message,
            "invalid length 9, expected fewer elements in array");
}

TEST(ObsConfigRecord, per_key_defaults_differ_from_the_missing_file_record) {
  const ObsConfig empty = model::obs_config_from_text("{}").value();
  EXPECT_EQ(empty, (ObsConfig{"127.0.0.1", 4455, "", "", "", "", false, 0}));
  EXPECT_EQ(model::obs_config_from_text("[]").value(), empty);
  // Only mic_input differs from the record above.
  EXPECT_EQ(model::default_obs_config(), (ObsConfig{"127.0.0.1", 4455, "", "", "", "Mic/Aux", false, 0}));
  EXPECT_EQ(model::default_obs_host(), "127.0.0.1");
}

// The integer 5 is accepted for the floating-point member and comes back as 5.0. Comparing the
// whole text also fixes the member order.
TEST(ObsConfigRecord, float_member_is_written_with_a_fraction) {
  const ObsConfig c = model::obs_config_from_text(R"({"clip_on_tip_min":5})").value();
  EXPECT_EQ(c.clip_on_tip_min, 5.0);
  EXPECT_EQ(model::write_obs_config_compact(c),
            R"({"host":"127.0.0.1","port":4455,"password":"","privacy_scene":"","main_scene":"","mic_input":"","clip_on_raid":false,"clip_on_tip_min":5.0})");
}

class ObsConfigFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "obs.json"; }
  fs::path password_file() const { return imported() / "obs-password.bin"; }
  // Saves and loads in a test share this one key, so what a save protects the following load can
  // open.
  platform::FixedKeyProtection protection_{test_key(3)};
};

TEST_F(ObsConfigFile, password_round_trips_through_protection_only) {
  ObsConfig c = model::default_obs_config();
  // The two bytes after the dash are one UTF-8 character, so the round trip covers non-ASCII text.
  // The searches below look for the ASCII part only.
  c.password = "hunter2-\xC3\xA9";
  c.privacy_scene = "BRB";
  ASSERT_TRUE(model::set_obs_config(root(), c, protection_).has_value());

  EXPECT_EQ(read_text(file()).find("hunter2"), std::string::npos);
  EXPECT_EQ(model::obs_config_from_text(read_text(file())).value().password, "");
  EXPECT_EQ(read_text(password_file()).find("hunter2"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(password_file().c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(model::get_obs_config(root(), protection_), c);
}

TEST_F(ObsConfigFile, legacy_plaintext_password_still_loads_and_moves_at_next_save) {
  write_text(file(), R"({"host":"10.0.0.2","port":4456,"password":"old-clear"})");
  ObsConfig loaded = model::get_obs_config(root(), protection_);
  EXPECT_EQ(loaded.password, "old-clear");
  EXPECT_EQ(loaded.host, "10.0.0.2");
  EXPECT_EQ(loaded.mic_input, "");  // a file without the key: per-key default, not "Mic/Aux"

  ASSERT_TRUE(model::set_obs_config(root(), loaded, protection_).has_value());
  EXPECT_EQ(read_text(file()).find("old-clear"), std::string::npos);
  EXPECT_TRUE(fs::exists(password_file()));
  // The clear text is gone from obs.json by now, so this value can only come from the protected
  // file.
  EXPECT_EQ(model::get_obs_config(root(), protection_).password, "old-clear");
}

// A protected file left behind would bring the old password back at the next load, so saving an
// empty password has to delete it.
TEST_F(ObsConfigFile, empty_password_removes_the_protected_file) {
  ObsConfig c = model::default_obs_config();
  c.password = "pw";
  ASSERT_TRUE(model::set_obs_config(root(), c, protection_).has_value());
  ASSERT_TRUE(fs::exists(password_file()));
  c.password.clear();
  ASSERT_TRUE(model::set_obs_config(root(), c, protection_).has_value());
  EXPECT_FALSE(fs::exists(password_file()));
  EXPECT_EQ(model::get_obs_config(root(), protection_).password, "");
}

// Neither failure reaches the caller: get_obs_config returns a plain record, with the password
// taken from obs.json.
TEST_F(ObsConfigFile, unusable_protected_file_falls_back_to_the_file_member) {
  write_text(file(), R"({"password":"from-json"})");
  write_text(password_file(), "not protected bytes");
  EXPECT_EQ(model::get_obs_config(root(), protection_).password, "from-json");
  // Protected bytes that open but are not UTF-8.
  ASSERT_TRUE(platform::write_protected_file(protection_, password_file(), "\xFF\xFE").has_value());
  EXPECT_EQ(model::get_obs_config(root(), protection_).password, "from-json");
}

TEST_F(ObsConfigFile, missing_or_unreadable_file_gives_the_default_record) {
  EXPECT_EQ(model::get_obs_config(root(), protection_), model::default_obs_config());
  // One bad member discards the whole record: "studio" is not kept beside a default port.
  write_text(file(), R"({"host":"studio","port":70000})");
  EXPECT_EQ(model::get_obs_config(root(), protection_), model::default_obs_config());
  // Shows that the file goes through the strict text reader; the argument reader would have
  // accepted this and kept "b".
  write_text(file(), R"({"host":"a","host":"b"})");
  EXPECT_EQ(model::get_obs_config(root(), protection_), model::default_obs_config());
}

// A failing protection step must leave obs.json exactly as it was.
class FailingProtection final : public platform::DataProtection {
 public:
  Result<std::string> protect(std::string_view) override { return fail("no key store"); }
  Result<std::string> unprotect(std::string_view) override { return fail("no key store"); }
};

TEST_F(ObsConfigFile, failed_password_step_leaves_obs_json_untouched) {
  const std::string before = R"({"host":"keep"})";
  write_text(file(), before);
  FailingProtection failing;
  ObsConfig c;
  // The password must not be empty, or the save would have nothing to protect and would not meet
  // the failure.
  c.password = "pw";
  auto r = model::set_obs_config(root(), c, failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "write obs.json: no key store");
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(ObsConfigFile, undecodable_file_is_kept_before_it_is_replaced) {
  // This is well-formed JSON; the port outside u16 is what makes it undecodable.
  const std::string broken = R"({"host":"studio","port":70000,"privacy_scene":"Scene 2"})";
  write_text(file(), broken);
  ASSERT_TRUE(model::set_obs_config(root(), model::default_obs_config(), protection_).has_value());
  int kept = 0;
  for (const auto& f : files_below(imported())) {
    // The ending after the dash is left open, so copies are found by prefix. The paths are
    // relative to imported(), hence the join before reading.
    if (f.string().starts_with("obs.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(read_text(imported() / f), broken);
    }
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace gc::model_test
