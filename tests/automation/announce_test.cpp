// Go-live announcements and Discord posts against a loopback webhook stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/dashboard_events.hpp"
#include "automation/announce.hpp"
#include "automation/discord.hpp"
#include "automation/rule_actions.hpp"
#include "automation/rules.hpp"
#include "automation_test_support.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::automation {
namespace {

using json::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks how announcement settings become text, a Discord body and a tweet link, and how posting
// that body succeeds or fails. Tests that spell out channel links hold the endpoint override from
// twitch_site in a local, so the expected links do not depend on the configured site. The posting
// tests run the real sender, post_discord_webhook, against scripted peers on loopback, compare the
// error text a user would read, and use wait_for to see what arrived. The last test moves from
// texts to threads and runs rules on one queue while a post hangs on another.
http::ScopedEndpoints twitch_site() {
  http::Endpoints e = http::endpoints();
  e.twitch_web = "https://www.twitch.tv";
  return http::ScopedEndpoints(e);
}

TEST(AnnounceTemplate, replacement_order_and_blank_parts) {
  auto site = twitch_site();
  struct Case {
    const char* message;
    const char* login;
    const char* title;
    const char* filled;
  };
  // The rows pin the order of replacement. A login of "{title}" ends up as "filled", so the title
  // goes in after the channel, while a title of "about {channel}" keeps its braces because the
  // channel step is already over. A login of "{channel}" comes out once per placeholder, so
  // inserted text is not scanned again for the same name. A blank message gives the default text,
  // and a blank login gives the bare site without a trailing slash.
  const Case cases[] = {
      {"{channel} live at {url}: {title}", " ann ", " Speedrun ", "ann live at https://www.twitch.tv/ann: Speedrun"},
      {"   ", "ann", "", "🔴 ann is LIVE → https://www.twitch.tv/ann"},
      {"{channel}|{url}", "  ", "", "|https://www.twitch.tv"},
      {"{title}", "ann", "about {channel}", "about {channel}"},
      {"{channel}", "{title}", "filled", "filled"},
      {"{channel}{channel}", "{channel}", "", "{channel}{channel}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_announce_template(c.message, c.login, c.title), c.filled) << c.message;
}

TEST(AnnounceBody, mention_prefix_and_key_order) {
  auto site = twitch_site();
  model::Announce a = model::default_announce();
  // A mention made of spaces counts as none: the content starts with the message itself, with no
  // leading space.
  a.mention = "   ";
  EXPECT_EQ(json::write_json_compact(announce_body(a, "ann")),
            R"({"allowed_mentions":{"parse":["everyone","roles"]},"content":"🔴 We're LIVE now! Come hang → https://www.twitch.tv/ann"})");
  // Discord knows only these three mention types and refuses the whole post for any other.
  for (const Value& type : announce_body(a, "ann")["allowed_mentions"]["parse"])
    EXPECT_TRUE(type == "roles" || type == "users" || type == "everyone") << type.dump();
  // The mention is trimmed and then joined to the message by a single space.
  a.mention = " <@&42> ";
  EXPECT_EQ(announce_body(a, "ann")["content"], "<@&42> 🔴 We're LIVE now! Come hang → https://www.twitch.tv/ann");
}

TEST(AnnounceTweet, percent_encodes_every_byte_but_the_unreserved) {
  auto site = twitch_site();
  // Encoding works on UTF-8 bytes, so the red circle becomes the four escapes %F0%9F%94%B4. The
  // apostrophe and the exclamation mark are escaped too, while the underscore in ann_1 stays as it
  // is.
  EXPECT_EQ(build_tweet_intent_url(model::default_announce(), "ann_1"),
            "https://x.com/intent/tweet?text=%F0%9F%94%B4%20We%27re%20LIVE%20now%21%20Come%20hang%20%E2%86%92%20"
            "https%3A%2F%2Fwww.twitch.tv%2Fann_1");
}

TEST(AnnouncePost, a_blank_webhook_is_skipped_without_sending) {
  model::Announce a = model::default_announce();
  // Spaces alone count as no webhook. The result is a success carrying its own text, so a caller
  // does not see an unset webhook as an error, and the flag proves the sender was not called.
  a.discord_webhook = "  ";
  bool sent = false;
  auto answer = announce_now(a, "ann", [&](const std::string&, const Value&) -> Result<void> {
    sent = true;
    return {};
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, kNoWebhookSkipped);
  EXPECT_FALSE(sent);
}

TEST(AnnouncePost, against_a_webhook_stand_in) {
  // The answer has more than 160 characters and starts with two-byte ones, so cutting by bytes and
  // cutting by characters give different results. The first 160 characters are 3 é, 150 x and 7 e,
  // which take 6 + 157 = 163 bytes.
  const std::string long_body = std::string(150, 'x') + std::string(150, 'e') + "é";
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes", Value::array({Value{{"path", "/api/webhooks/1/ok"}, {"answer", {{"status", 204}}}},
                                     Value{{"path", "/api/webhooks/1/gone"},
                                           {"answer", {{"status", 404}, {"body", "ééé" + long_body}}}},
                                     Value{{"path", "/api/webhooks/1/Tok3nSecret"},
                                           {"answer", {{"status", 401},
                                                       {"body", R"({"message": "Invalid Webhook Token Tok3nSecret, )"
                                                                R"(Tok3nSecretTok3nSecret", "code": 50027})"}}}}})}});
  ASSERT_TRUE(peer);
  model::Announce a = model::default_announce();
  // The spaces around the address must be trimmed before sending, or the request would not reach
  // the route. That route answers 204 without a body, which has to count as posted.
  a.discord_webhook = " " + peer->origin("http") + "/api/webhooks/1/ok ";
  a.mention = "@everyone";
  auto posted = announce_now(a, "ann", post_discord_webhook);
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(*posted, kPostedToDiscord);
  auto request = peer->wait_for("request");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["headers"]["content-type"], "application/json");
  EXPECT_EQ((*request)["query"], "wait=true") << "so that Discord answers a refusal rather than dropping the post";
  EXPECT_EQ((*request)["body"], json::write_json_compact(announce_body(a, "ann")));

  a.discord_webhook = peer->origin("http") + "/api/webhooks/1/gone";
  auto refused = announce_now(a, "ann", post_discord_webhook);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Discord rejected the webhook (404): " + first_characters("ééé" + long_body, 160));
  EXPECT_EQ(first_characters("ééé" + long_body, 160).size(), 163u) << "characters, not bytes";
  // The path of the webhook address holds its token, so the error may not quote the address.
  EXPECT_THAT(refused.error().message, Not(HasSubstr("webhooks")));

  // Whatever the answer repeats, the webhook's token never reaches the text a card and the crash log show.
  a.discord_webhook = peer->origin("http") + "/api/webhooks/1/Tok3nSecret";
  auto echoed = announce_now(a, "ann", post_discord_webhook);
  ASSERT_FALSE(echoed);
  // Each occurrence of the token turns into one "…", including the two that stand back to back,
  // hence "……" at the end. The text comes from the JSON message field, and the code next to it is
  // left out.
  EXPECT_EQ(echoed.error().message, "Discord rejected the webhook (401): Invalid Webhook Token …, ……");

  // Nothing is expected to listen on this loopback port, so the connection itself fails. That case
  // has a fixed text, which keeps the address and its token out of the message.
  a.discord_webhook = "http://127.0.0.1:1/api/webhooks/1/secret-token";
  auto unreachable = announce_now(a, "ann", post_discord_webhook);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, kDiscordUnreachableText);
  EXPECT_THAT(unreachable.error().message, Not(HasSubstr("secret-token")));
}

// Discord's answers as its API documents them: a JSON refusal of a bad form field, and a rate limit with its wait.
TEST(AnnouncePost, shows_discords_own_refusal_and_waits_out_a_short_rate_limit) {
  // The reason sits several levels down. The keys on the way to "_errors" are joined with dots,
  // giving allowed_mentions.parse.0 in the expected message.
  const Value bad_enum = {
      {"code", 50035},
      {"errors",
       {{"allowed_mentions",
         {{"parse",
           {{"0",
             {{"_errors",
               {{{"code", "BASE_TYPE_CHOICES"}, {"message", "Value must be one of {'roles', 'users', 'everyone'}."}}}}}}}}}}}},
      {"message", "Invalid Form Body"}};
  // The header and the body disagree on purpose, 1 s against 0.5 s, so the recorded sleep shows
  // which of them was used.
  const Value limited = {{"status", 429},
                         {"headers", {{"Retry-After", "1"}, {"X-RateLimit-Scope", "user"}}},
                         {"json", {{"message", "You are being rate limited."}, {"retry_after", 0.5}, {"global", false}}}};
  const Value long_limit = {{"status", 429},
                            {"json", {{"message", "You are being rate limited."}, {"retry_after", 125.0}, {"global", false}}}};
  // A route with "responses" plays them in order, so busy is limited first and then accepted. A
  // route with "answer" gives the same reply to every request, so twice is still limited on the
  // retry.
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes",
             {{{"path", "/api/webhooks/1/bad"}, {"answer", {{"status", 400}, {"json", bad_enum}}}},
              {{"path", "/api/webhooks/1/busy"}, {"responses", {limited, {{"status", 200}, {"json", {{"id", "1"}}}}}}},
              {{"path", "/api/webhooks/1/slow"}, {"answer", long_limit}},
              {{"path", "/api/webhooks/1/twice"}, {"answer", limited}}}}});
  ASSERT_TRUE(peer);
  std::vector<std::chrono::milliseconds> slept;
  http::RetryPolicy retry;
  // Replacing the sleep keeps the test fast and records the waits. The list is shared by all the
  // calls below, so its size also shows which of them did not wait.
  retry.sleep = [&](std::chrono::milliseconds ms) { slept.push_back(ms); };
  const Value body = {{"content", "hi"}};

  auto bad = post_discord_webhook_waiting(peer->origin("http") + "/api/webhooks/1/bad", body, retry);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "Discord rejected the webhook (400): Invalid Form Body (allowed_mentions.parse.0: Value must be one of "
            "{'roles', 'users', 'everyone'}.)");

  auto busy = post_discord_webhook_waiting(peer->origin("http") + "/api/webhooks/1/busy", body, retry);
  ASSERT_TRUE(busy) << busy.error().message;
  // Exactly one entry also means that the 400 before it was not retried after a wait.
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)})
      << "the body's retry_after, to the millisecond";

  auto slow = post_discord_webhook_waiting(peer->origin("http") + "/api/webhooks/1/slow", body, retry);
  ASSERT_FALSE(slow);
  // A wait of 125 s is over the limit, so the refusal returns at once and tells the user the time
  // instead, as 2 min 5 s.
  EXPECT_EQ(slow.error().message,
            "Discord rejected the webhook (429): You are being rate limited.; try again in 2 min 5 s");
  EXPECT_EQ(slept.size(), 1u) << "a wait over 30 s is not taken on the caller's thread";

  // Limited again after the wait: the refusal stands, and a rule's post (nobody waits for its answer) says so on the
  // setup card as well as in the crash log.
  auto twice = post_discord_webhook_waiting(peer->origin("http") + "/api/webhooks/1/twice", body, retry);
  ASSERT_FALSE(twice);
  // The sink has to exist before the failure is reported, because it collects the card events that
  // the report sends.
  app::RecordingDashboardSink card;
  report_discord_failure("rule-discord", twice.error().message);
  EXPECT_EQ(card.payloads("discord"),
            (std::vector<Value>{{{"kind", "post_failed"},
                                 {"text", "Discord post failed: Discord rejected the webhook (429): You are being rate "
                                          "limited.; try again in 1 s"}}}));
}

// Discord's own checks of a webhook post: the announcement and a rule's post go through, an unknown mention type or
// an unknown webhook is refused with Discord's words.
TEST(AnnouncePost, discords_webhook_takes_what_glowcast_sends) {
  // This peer knows a single webhook, 1/ok, and checks the body as well as the address.
  auto peer = peers::start_scripted_peer("discord_peer.mjs", Value{{"webhooks", {"1/ok"}}});
  ASSERT_TRUE(peer);
  const std::string webhook = peer->origin("http") + "/api/webhooks/1/ok";
  model::Announce a = model::default_announce();
  a.discord_webhook = webhook;
  a.mention = "@everyone <@&42>";
  auto posted = announce_now(a, "ann", post_discord_webhook);
  ASSERT_TRUE(posted) << posted.error().message;
  auto message = peer->wait_for("message");
  ASSERT_TRUE(message);
  EXPECT_EQ((*message)["allowed_mentions"], (Value{{"parse", {"everyone", "roles"}}}));
  EXPECT_TRUE(post_discord_webhook(webhook, discord_rule_body("<@&42> {user} followed", "<@&42> Ann followed")));

  // The misspelt "role" is the second entry, so the refusal points at parse.1, counting from zero.
  const Value unknown_type = {{"allowed_mentions", {{"parse", {"everyone", "role"}}}}, {"content", "hi"}};
  auto refused = post_discord_webhook(webhook, unknown_type);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Discord rejected the webhook (400): Invalid Form Body (allowed_mentions.parse.1: Value must be one of "
            "{'roles', 'users', 'everyone'}.)");
  // Discord refuses content over 2000 characters: a long one is cut to fit with "…" instead of being lost.
  ASSERT_TRUE(peer->wait_for("message")) << "the rule's post";
  // This makes 1990 + 20 + 2 = 2012 characters. The cut keeps 1999 of them, 1990 a and 9 x, and
  // the "…" brings the total to exactly 2000.
  const std::string long_text = std::string(1990, 'a') + std::string(20, 'x') + "\u00e9\u00e9";
  ASSERT_TRUE(post_discord_webhook(webhook, Value{{"content", long_text}}));
  // Messages are taken in the order they arrived, which is why the rule's post was taken off
  // first; otherwise this would read that one.
  auto cut = peer->wait_for("message");
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)["content"], std::string(1990, 'a') + std::string(9, 'x') + "\u2026");
  // These are 2000 characters but 2002 bytes, so a limit counted in bytes would wrongly shorten
  // the text.
  const std::string exact = std::string(1998, 'b') + "\u00e9\u00e9";
  ASSERT_TRUE(post_discord_webhook(webhook, Value{{"content", exact}}));
  EXPECT_EQ((*peer->wait_for("message"))["content"], exact) << "2000 characters fit as they are";

  a.discord_webhook = peer->origin("http") + "/api/webhooks/2/deleted";
  auto gone = announce_now(a, "ann", post_discord_webhook);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Discord rejected the webhook (404): Unknown Webhook");
}

// A webhook that never answers holds only the posts behind it: the next event's actions still run.
TEST(RuleRunner, a_hung_webhook_never_holds_the_next_events_actions) {
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs", Value{{"routes", Value::array({Value{{"path", "/hang"}, {"answer", {{"hold", true}}}}})}});
  ASSERT_TRUE(peer);
  // Their threads outlive the test (the held post ends at its own time limit).
  static auto& rules = *new SerialQueue("gc-test-rules");
  static auto& posts = *new SerialQueue("gc-test-posts");
  // The promise is shared because the counter lambda runs on the rules thread and may outlast the
  // test body if the wait below times out. It can be set just once, which holds because only the
  // follow rule bumps the counter.
  auto counted = std::make_shared<std::promise<void>>();
  RuleActionServices s;
  s.discord_webhook = [url = peer->origin("http") + "/hang"] { return url; };
  s.post_discord = [](std::string url, Value body) {
    // The job owns copies of the address and body, since the service returns as soon as the post
    // is queued. Sending right here instead would block the rules queue until the held request
    // ended.
    posts.post([url, body] { (void)post_discord_webhook(url, body); });
  };
  s.counter_bump = [counted](std::int64_t) { counted->set_value(); };
  model::Rule raid;
  raid.id = "r1";
  raid.trigger.type = "raid";
  raid.actions = {{.type = "discord", .text = "{name} raided"}};
  model::Rule follow;
  follow.id = "r2";
  follow.trigger.type = "follow";
  follow.actions = {{.type = "counter"}};
  std::vector<model::Rule> list = {raid, follow};
  // Both events go through the same rules queue, so the follow rule cannot start before the raid
  // rule's actions have returned.
  queue_rules_for_event(list, "raid", {{"name", "Ann"}}, std::chrono::steady_clock::now(), s, rules);
  ASSERT_TRUE(peer->wait_for("request")) << "the post reached the webhook, which holds it";
  queue_rules_for_event(list, "follow", Value::object(), std::chrono::steady_clock::now(), s, rules);
  // The 20 s are an upper bound for slow machines; the wait ends as soon as the counter action
  // runs.
  EXPECT_EQ(counted->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace gc::automation
