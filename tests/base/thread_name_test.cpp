/*
 * Checks the two forms of a thread's name: the full one the program keeps, and the one the
 * operating system sees, cut to 15 bytes without splitting a character. A name belongs to the
 * thread that set it, so the tests read it inside a new thread and compare after the join.
 */
#include "base/thread_name.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

TEST(ThreadName, os_name_is_cut_to_15_bytes_on_a_character_boundary) {
  struct Case {
    std::string name, os;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"hub", "hub"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"glowcast-hotkeys", "glowcast-hotkey"},
      {"valorant-provider", "valorant-provid"},
      // "é" is two bytes at offsets 14-15: it must go whole, not leave a lone lead byte.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
      // A three-byte "€" at offsets 13-15.
      {"abcdefghijklm\xE2\x82\xACz", "abcdefghijklm"},
  };
  for (const Case& c : cases) EXPECT_EQ(gc::os_thread_name(c.name), c.os) << c.name;
}

TEST(ThreadName, full_name_is_kept_while_the_os_sees_the_short_one) {
  std::string seen_full, seen_os;
  std::thread t([&] {
    gc::set_current_thread_name("glowcast-hotkeys");
    seen_full = gc::current_thread_name();
    // Linux needs room for 16 bytes, the 15 of the name and its terminator; pthread_getname_np
    // fails on a smaller buffer.
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen_os = buffer;
  });
  t.join();
  EXPECT_EQ(seen_full, "glowcast-hotkeys");
  EXPECT_EQ(seen_os, "glowcast-hotkey");
}

TEST(ThreadName, unnamed_thread_is_empty_and_initial_thread_is_main) {
  // Differs from the expected empty name, so a lambda that did not run could not pass.
  std::string seen = "not run";
  std::thread t([&] { seen = gc::current_thread_name(); });
  t.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(gc::current_thread_name(), "main");
}

}  // namespace
