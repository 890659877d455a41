// The record of the connections that were on: what it keeps across a restart, what a start brings back from it, and
// that the tokens in it never lie in the file in clear.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "commands/kept_connections.hpp"
#include "common/temp_dir.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {
namespace {

// Every call builds the same key, so a record sealed through one instance can be opened through
// another.
platform::FixedKeyProtection protection() {
  platform::DataKey key{};
  key.fill(7);
  return platform::FixedKeyProtection(key);
}

// A full record with the three forms of a chat feed: a channel alone, a channel with a key, and a
// signed-in feed without a channel. The round trip and the restore test both use it, so a change
// here also changes the expected call list.
KeptConnections evening() {
  KeptConnections k;
  k.listener = "client-1";
  k.listener_seen = true;
  k.bot = "client-1";
  k.chat["twitch"] = {"streamer", std::nullopt, false};
  k.chat["kick"] = {"streamer", "12345", false};
  k.chat["youtube"] = {"", std::nullopt, true};
  k.donations["streamlabs"] = "socket-token-secret";
  return k;
}

TEST(KeptConnections, a_written_record_reads_back_whole_and_holds_no_token_in_clear) {
  test::TempDir root("gc-kept");
  auto p = protection();
  ASSERT_TRUE(write_kept_connections(p, root.path(), evening()));
  auto back = read_kept_connections(p, root.path());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, evening());

  const auto bytes = read_file(kept_connections_path(root.path()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find("socket-token-secret"), std::string::npos);
  // The channel name is searched for as well as the token, so sealing the token alone would not
  // pass.
  EXPECT_EQ(bytes->find("streamer"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(kept_connections_path(root.path()).c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What is left must be read and write for the
  // owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeptConnections, a_missing_file_is_an_empty_record_and_changed_bytes_are_an_error) {
  test::TempDir root("gc-kept");
  auto p = protection();
  auto empty = read_kept_connections(p, root.path());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, KeptConnections{});
  // Text that was never sealed must give an error, not an empty record, so a caller can tell a
  // damaged file from a first start.
  ASSERT_TRUE(write_file_atomic(kept_connections_path(root.path()), "GCP1 not sealed"));
  EXPECT_FALSE(read_kept_connections(p, root.path()));
}

TEST(KeptConnections, members_of_the_wrong_shape_are_left_out) {
  struct Case {
    const char* json;
    KeptConnections expected;
  };
  // The mere presence of a listener member sets listener_seen, even when it is null or its id is a
  // number. That separates "turned off" from "never said", which is the plain empty record.
  KeptConnections off;
  off.listener_seen = true;
  // A bad key costs only the key: kick loses the number 7 but keeps its channel. Twitch with an
  // empty channel and youtube as a bare string are dropped whole.
  KeptConnections only_kick;
  only_kick.chat["kick"] = {"k", std::nullopt, false};
  const std::vector<Case> cases = {
      {R"({})", {}},
      {R"([1,2])", {}},
      {R"({"listener":null})", off},
      {R"({"listener":{"clientId":5}})", off},
      {R"({"chat":{"kick":{"channel":"k","key":7},"twitch":{"channel":""},"youtube":"x"}})", only_kick},
      {R"({"donations":{"streamlabs":{"token":""},"streamelements":{}}})", {}},
  };
  for (const auto& c : cases) {
    auto value = json::json_from_text(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(kept_connections_from_json(*value), c.expected) << c.json;
  }
}

// What a start brings back, in what order, with which arguments.
struct Starts {
  // Holds each attempted start as one line of text, refused ones included, so a single comparison
  // checks order and arguments together.
  std::vector<std::string> calls;
  bool signed_in = false;
  bool youtube_linked = false;
  std::string refuse;  // a start that fails

  // The starters capture this, so the Starts object must stay in place and outlive them.
  ConnectionStarters starters() {
    ConnectionStarters s;
    const auto outcome = [this](std::string call) -> Result<void> {
      // Has to be worked out before the text is moved away on the next line. The check for empty
      // is needed because every string starts with the empty one, which would refuse every start.
      const bool refused = call.starts_with(refuse) && !refuse.empty();
      calls.push_back(std::move(call));
      if (refused) return fail("Twitch is not answering");
      return {};
    };
    s.listener = [outcome](const std::string& id) { return outcome("listener " + id); };
    s.has_twitch_sign_in = [this] { return signed_in; };
    s.bot = [outcome](const std::string& id) { return outcome("bot " + id); };
    s.chat = [outcome](const std::string& platform, const KeptChatFeed& f) {
      // A signed-in feed is written as "google" in place of its channel, and a key is added only
      // if present: "chat kick streamer 12345" against "chat youtube google".
      return outcome("chat " + platform + " " + (f.signed_in ? "google" : f.channel) + (f.key ? " " + *f.key : ""));
    };
    s.youtube_linked = [this] { return youtube_linked; };
    s.donations = [outcome](const std::string& provider, const std::string& token) {
      return outcome("tips " + provider + " " + token);
    };
    return s;
  }
};

TEST(KeptConnections, a_start_brings_back_every_connection_and_one_refusal_stops_none_of_the_others) {
  Starts starts;
  starts.youtube_linked = true;
  starts.refuse = "listener";
  restore_kept_connections(evening(), starts.starters());
  // The refused listener comes first and the rest still follow. Feeds come in order of platform
  // name, so kick precedes twitch although evening() sets twitch first, and the bot starts after
  // the feeds.
  EXPECT_EQ(starts.calls, (std::vector<std::string>{"listener client-1", "chat kick streamer 12345",
                                                    "chat twitch streamer", "chat youtube google", "bot client-1",
                                                    "tips streamlabs socket-token-secret"}));
}

TEST(KeptConnections, the_listener_follows_the_record_and_a_saved_sign_in_only_when_the_record_never_said) {
  struct Case {
    bool seen;
    bool signed_in;
    std::vector<std::string> calls;
  };
  // No row has a listener id, so only listener_seen and the sign-in decide. A saved sign-in starts
  // the listener with the built-in id when the record never said, and has no effect once it did.
  const std::vector<Case> cases = {
      {false, true, {"listener k8dwz3ntr5ga1qxm9chj2ul6ybe4fo"}},
      {false, false, {}},
      {true, true, {}},  // turned off by the streamer: stays off
  };
  for (const auto& c : cases) {
    Starts starts;
    starts.signed_in = c.signed_in;
    KeptConnections k;
    k.listener_seen = c.seen;
    restore_kept_connections(k, starts.starters());
    EXPECT_EQ(starts.calls, c.calls) << c.seen << c.signed_in;
  }
}

// The sign-in's own application replaces the id the listener and the bot were started with (the built-in one at a
// first start with no record, or a mistyped one), so the next start renews with the only id Twitch takes; what the
// streamer turned off stays off.
TEST(KeptConnections, the_sign_in_application_is_kept_for_the_next_start_of_what_is_on) {
  struct Case {
    const char* what;
    bool seen;
    std::optional<std::string> listener;
    std::optional<std::string> bot;
    std::vector<std::string> calls;
  };
  const std::string builtin = "k8dwz3ntr5ga1qxm9chj2ul6ybe4fo";
  // The new id replaces only what is on. In the first row the listener starts because nothing was
  // recorded and a sign-in exists, but the bot does not; in the last the listener stays off.
  const std::vector<Case> cases = {
      {"never said", false, std::nullopt, std::nullopt, {"listener own-app"}},
      {"both on with the built-in id", true, builtin, builtin, {"listener own-app", "bot own-app"}},
      {"listener off, bot on", true, std::nullopt, builtin, {"bot own-app"}},
  };
  for (const auto& c : cases) {
    KeptConnections k;
    k.listener_seen = c.seen;
    k.listener = c.listener;
    k.bot = c.bot;
    keep_sign_in_application(k, "own-app");
    Starts starts;
    // Set for every row, so the last one shows that even a saved sign-in does not bring back a
    // listener that was turned off.
    starts.signed_in = true;
    restore_kept_connections(k, starts.starters());
    EXPECT_EQ(starts.calls, c.calls) << c.what;
  }
}

TEST(KeptConnections, the_google_feed_comes_back_only_while_the_channel_is_linked) {
  Starts starts;
  KeptConnections k;
  // The same feed as in evening(), but youtube_linked keeps its default of false here, and that
  // alone keeps it from starting.
  k.chat["youtube"] = {"", std::nullopt, true};
  restore_kept_connections(k, starts.starters());
  EXPECT_TRUE(starts.calls.empty());  // no browser opens at start
}

}  // namespace
}  // namespace gc::commands
