/*
 * Checks the reading and writing of sound records, first as JSON values and text, then as
 * sounds.json below a data root. The record tests feed the same kinds of input to a reader for
 * parsed values and a reader for raw text, and compare exact error texts. The file tests store
 * lists with set_sounds and fetch them with get_sounds, so what one writes the other has to read
 * back. Saving reports its failures, while loading gives a plain list, so a damaged file shows up
 * there as an empty one.
 */
#include "model/sound.hpp"

#include <gtest/gtest.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Sound;

TEST(SoundRecord, reader_table) {
  struct Case {
    const char* value;
    const char* error;  // nullptr: reads
  };
  // A record may be an object or an array in field order. The first three fields are required and
  // the rest may be absent, so three elements read and two do not. Volume is held to u32 and not
  // to a percentage: 150 reads, -1 and 50.5 are refused. A null hotkey is an error, unlike a
  // hotkey left out.
  const std::vector<Case> cases = {
      {R"({"id":"s1","name":"Airhorn","file":"/imported/sounds/a.mp3"})", nullptr},
      {R"(["s1","Airhorn","/a.mp3"])", nullptr},
      {R"({"id":"s1","name":"n"})", "missing field `file`"},
      {R"({"id":"s1"})", "missing field `name`"},
      {R"(["s1","n"])", "invalid length 2, expected struct Sound with 6 elements"},
      {R"(["s1","n","f",80,"","",true])", "invalid length 7, expected fewer elements in array"},
      {R"({"id":"s","name":"n","file":"f","volume":150})", nullptr},
      {R"({"id":"s","name":"n","file":"f","volume":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"s","name":"n","file":"f","volume":50.5})", "invalid type: floating point `50.5`, expected u32"},
      {R"({"id":"s","name":"n","file":"f","hotkey":null})", "invalid type: null, expected a string"},
      {R"("s1")", "invalid type: string \"s1\", expected struct Sound"},
  };
  for (const auto& c : cases) {
    auto s = model::sound_from_json_ref(parse(c.value));
    expect_read(s, c.error, c.value);
  }
  // The three absent fields take their defaults: volume 80 and two empty strings. The unknown key
  // x further down changes nothing.
  const Sound three = model::sound_from_text(R"(["s1","Airhorn","/a.mp3"])").value();
  EXPECT_EQ(three, (Sound{"s1", "Airhorn", "/a.mp3", 80, "", ""}));
  EXPECT_EQ(model::sound_from_text(R"({"id":"s1","name":"Airhorn","file":"/a.mp3","x":{}})").value(), three);
  // The text reader meets the seventh element as trailing characters and gives a position, where
  // the value reader above reports invalid length 7.
  EXPECT_TRUE(model::sound_from_text(R"(["s1","n","f",80,"","",true])")
                  .error()
                  .message.starts_with("trailing characters at line 1 column "));
}

TEST(SoundRecord, compact_answer_and_lists_entries) {
  // Both entries share an id and a hotkey, and the second has no name and volume 150. The writer
  // has to keep both, in order, without merging or correcting them.
  const std::vector<Sound> sounds = {{"s1", "Airhorn", "/a.mp3", 80, "Horn", "Control+KeyH"},
                                     {"s1", "", "/b.mp3", 150, "", "Control+KeyH"}};
  EXPECT_EQ(model::write_sounds_compact(sounds),
            R"([{"id":"s1","name":"Airhorn","file":"/a.mp3","volume":80,"redeem_title":"Horn","hotkey":"Control+KeyH"},)"
            R"({"id":"s1","name":"","file":"/b.mp3","volume":150,"redeem_title":"","hotkey":"Control+KeyH"}])");
  EXPECT_EQ(json::write_json_compact(model::sound_list_entries(sounds)),
            R"([{"id":"s1","name":"Airhorn"},{"id":"s1","name":""}])");
  EXPECT_EQ(json::write_json_compact(model::sound_list_entries({})), "[]");
}

TEST(SoundRecord, argument_list_fails_on_one_bad_element) {
  // Only the second element is incomplete, yet the good first one is not returned either.
  auto list = model::sounds_from_json_ref(parse(R"([{"id":"a","name":"n","file":"f"},{"id":"b","name":"n"}])"));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "missing field `file`");
  EXPECT_EQ(model::sounds_from_json_ref(parse("{}")).error().message, "invalid type: map, expected a sequence");
}

class SoundsFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "sounds.json"; }
};

TEST_F(SoundsFile, loads_as_a_list_or_as_nothing) {
  struct Case {
    const char* file;  // nullptr: no file
    std::size_t count;
  };
  // One entry without an id costs the whole list: that row holds a complete sound and still counts
  // 0.
  const std::vector<Case> cases = {
      {nullptr, 0},
      {"[]", 0},
      {R"([{"id":"a","name":"A","file":"f"},{"id":"b","name":"B","file":"g"}])", 2},
      {R"([{"id":"a","name":"A","file":"f"},{"name":"B","file":"g"}])", 0},
      {R"({"id":"a","name":"A","file":"f"})", 0},
      {"[", 0},
  };
  for (const auto& c : cases) {
    // Clears what the row before left, so the nullptr row really meets no file.
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    EXPECT_EQ(model::get_sounds(root()).size(), c.count) << (c.file ? c.file : "(none)");
  }
}

TEST_F(SoundsFile, saves_the_list_as_received) {
  // With the folder gone, set_sounds has to create it before it can write.
  fs::remove_all(imported());
  ASSERT_TRUE(model::set_sounds(root(), {}).has_value());
  EXPECT_EQ(read_text(file()), "[]");
  const std::vector<Sound> dupes = {{"s", "A", "f", 80, "", "Shift+KeyA"}, {"s", "B", "g", 0, "", "Shift+KeyA"}};
  ASSERT_TRUE(model::set_sounds(root(), dupes).has_value());
  EXPECT_EQ(model::get_sounds(root()), dupes);
}

TEST_F(SoundsFile, write_failure_is_reported_with_the_file_name) {
  // A folder at that path makes the write fail whatever permissions the test runs with.
  fs::create_directories(file());  // a folder where the file should be
  auto r = model::set_sounds(root(), {{"s", "A", "f", 80, "", ""}});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("write sounds.json: ")) << r.error().message;
}

}  // namespace
}  // namespace gc::model_test
