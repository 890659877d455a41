// The bot's copy of commands.json: checked at most once a second, re-read only on a new last-write time.
#include "bot/command_set_cache.hpp"

#include <gtest/gtest.h>

#include "bot_test_support.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

class Cache : public ::testing::Test {
 protected:
  gc::test::TempDir tmp{"gc-bot-cache"};
  fs::path file = tmp / "imported" / "commands.json";
  ManualClock clock{1'700'000'000'000};
  fs::file_time_type stamp = fs::file_time_type::clock::now() - 1h;

  // Writes the file with a last-write time of its own, so no test depends on the file system's resolution.
  void write(std::string_view text) {
    write_text(file, text);
    stamp += 10s;
    fs::last_write_time(file, stamp);
  }
};

TEST_F(Cache, picks_up_a_save_at_the_first_check_a_second_later) {
  write(R"({"prefix":"?"})");
  bot::CommandSetCache cache(file, clock);
  EXPECT_EQ(cache.current().prefix, "?");
  write(R"({"prefix":"#"})");
  clock.advance(999ms);
  EXPECT_EQ(cache.current().prefix, "?") << "checked again too early";
  clock.advance(1ms);
  EXPECT_EQ(cache.current().prefix, "#");
}

TEST_F(Cache, keeps_its_set_when_the_file_goes_and_reloads_when_it_comes_back) {
  write(R"({"prefix":"?"})");
  bot::CommandSetCache cache(file, clock);
  fs::remove(file);
  clock.advance(2s);
  EXPECT_EQ(cache.current().prefix, "?");
  write(R"({"prefix":"%"})");
  clock.advance(2s);
  EXPECT_EQ(cache.current().prefix, "%");
}

TEST_F(Cache, text_that_does_not_read_gives_the_default_set_until_the_file_changes) {
  write(R"({"prefix":"?"})");
  bot::CommandSetCache cache(file, clock);
  write(R"({"prefix":"?","prefix":"?"})");  // a key written twice
  clock.advance(1s);
  EXPECT_EQ(cache.current(), model::default_command_set());
  write(R"({"prefix":"&"})");
  clock.advance(1s);
  EXPECT_EQ(cache.current().prefix, "&");
}

TEST_F(Cache, a_missing_file_starts_from_the_default_set_and_loads_once_it_appears) {
  bot::CommandSetCache cache(file, clock);
  EXPECT_EQ(cache.current(), model::default_command_set());
  write(R"({"enabled":false})");
  clock.advance(1s);
  EXPECT_FALSE(cache.current().enabled);
}

}  // namespace
}  // namespace gc::bot_test
