// The Riot Client's lockfile, session fields, and the local client against a loopback HTTPS stand-in with a
// self-signed certificate: the allow-list, the credentials, and the certificate pin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "games/riot_local_api.hpp"
#include "peers/scripted_peer.hpp"
#include "peers/test_pki.hpp"

namespace gc::games {
namespace {

using json::Value;

// A row with port 0 is one the parser must refuse, and each refusal has to read as
// kLockfileMissing, so a malformed lockfile looks to callers just like an absent one. Any row
// meant to pass therefore needs a non-zero port.
TEST(RiotLockfile, fields_port_forms_and_password_rules) {
  struct Case {
    const char* label;
    std::string text;
    int port;  // 0: refused
    // Null means the port is checked but the password isn't compared, as in the 512-byte row.
    // Refused rows never reach the comparison.
    const char* password;
  };
  // The text is split at colons, with the port third and the password fourth. The number of fields
  // matters, not whether they are filled: "::50000:pw:" passes with three empty fields, while
  // "a:b:50000:pw" fails for lack of a fifth. Several rows sit in pairs on either side of a limit:
  // 512 bytes of password pass and 513 fail, one plus sign before the port passes and two fail.
  // Blanks are trimmed from the password but refused in front of the port.
  const std::vector<Case> cases = {
      {"five fields", "Riot Client:1234:50000:secret:https", 50000, "secret"},
      {"six fields, the rest ignored", "a:b:50001:pw:https:extra", 50001, "pw"},
      {"four fields", "a:b:50000:pw", 0, ""},
      {"empty fields count", "::50000:pw:", 50000, "pw"},
      {"plus sign", "a:b:+50000:pw:https", 50000, "pw"},
      {"trailing line break of the file", "a:b:50000:pw:https\r\n", 50000, "pw"},
      {"blank before the port", "a:b: 50000:pw:https", 0, ""},
      {"above 16 bits", "a:b:70000:pw:https", 0, ""},
      {"zero", "a:b:0:pw:https", 0, ""},
      {"letters", "a:b:5a:pw:https", 0, ""},
      {"minus", "a:b:-1:pw:https", 0, ""},
      {"lone plus", "a:b:+:pw:https", 0, ""},
      {"two plus signs", "a:b:++1:pw:https", 0, ""},
      {"empty port", "a:b::pw:https", 0, ""},
      {"password trimmed", "a:b:50000: pw :https", 50000, "pw"},
      {"password blank", "a:b:50000:   :https", 0, ""},
      {"password 512 bytes", "a:b:50000:" + std::string(512, 'p') + ":https", 50000, nullptr},
      {"password 513 bytes", "a:b:50000:" + std::string(513, 'p') + ":https", 0, ""},
      {"password with a control character", "a:b:50000:p\x01w:https", 0, ""},
      {"password with a C1 control character", "a:b:50000:p\xC2\x85w:https", 0, ""},
      {"not UTF-8", "a:b:50000:p\xFFw:https", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto lock = parse_riot_lockfile(c.text);
    // The loop moves on here because a refused lockfile holds no value, and the checks below
    // dereference it.
    if (c.port == 0) {
      ASSERT_FALSE(lock);
      EXPECT_EQ(lock.error().message, kLockfileMissing);
      continue;
    }
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_EQ(lock->port, c.port);
    // Comparing a std::string with a null pointer is undefined, so the null marker has to be
    // tested first.
    if (c.password) {
      EXPECT_EQ(lock->password, c.password);
    }
  }
}

// Reading adds two failures of its own to those of parsing, a file that isn't there and one that
// is too large. Both give the same message as a malformed text.
TEST(RiotLockfile, missing_and_oversized_files_read_as_not_found) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "riot-lockfile";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(read_riot_lockfile(dir / "absent").error().message, kLockfileMissing);
  {
    // Apart from its 71,680-byte first field this is a well-formed line with a valid port and
    // password, so the refusal comes down to size. The unnamed stream closes at the end of the
    // statement, which puts the bytes on disk before the read below.
    std::ofstream(dir / "big", std::ios::binary) << std::string(70 * 1024, 'x') << ":b:50000:pw:https";
  }
  EXPECT_EQ(read_riot_lockfile(dir / "big").error().message, kLockfileMissing);
  {
    std::ofstream(dir / "lockfile", std::ios::binary) << "Riot Client:77:50123:hunter2:https\n";
  }
  auto lock = read_riot_lockfile(dir / "lockfile");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->port, 50123);
  EXPECT_EQ(lock->password, "hunter2");
}

TEST(RiotText, region_words_text_fields_and_display_text) {
  // A null shard means the word must give no result. Case and surrounding blanks don't matter, but
  // the word must match whole: "na" is known and "na1" is not. "LATAM" stays "latam" at this
  // level; the session test below expects "na" for the same region.
  for (auto [word, shard] : std::vector<std::pair<const char*, const char*>>{
           {"na", "na"}, {"LATAM", "latam"}, {" Eu ", "eu"}, {"KR", "kr"}, {"br", "br"}, {"ap", "ap"}, {"na1", nullptr},
           {"pbe", nullptr}, {"", nullptr}}) {
    SCOPED_TRACE(word);
    auto got = riot_region_to_shard(word);
    if (shard)
      EXPECT_EQ(got, shard);
    else
      EXPECT_FALSE(got);
  }
  const Value v = {{"blank", "   "}, {"number", 12}, {"name", "  Nova "}};
  // The keys are tried in the order given: "missing" is absent, "blank" trims to nothing and
  // "number" holds no text, so the fourth key wins and its value comes back trimmed.
  EXPECT_EQ(first_text_field(v, {"missing", "blank", "number", "name"}), "Nova");
  EXPECT_FALSE(first_text_field(v, {"blank", "number"}));
  // An array has no named fields, and "0" must not be taken as an index into it.
  EXPECT_FALSE(first_text_field(Value::array({"x"}), {"0"}));

  // The line break, the delete character and the tab vanish without leaving a blank behind, hence
  // "Abcd" and not "Ab cd".
  EXPECT_EQ(clean_display_text(" Ab\ncd\x7F\t ", 32), "Abcd");
  EXPECT_EQ(clean_display_text(std::string(40, 'n'), 32), std::string(32, 'n'));
  // The limit counts characters, and control characters do not use it up.
  EXPECT_EQ(clean_display_text("\x01\x02" "\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // Blanks are trimmed after the cut as well: the first four characters are "ab" and two blanks,
  // and those two must not survive at the end.
  EXPECT_EQ(clean_display_text("ab   cd", 4), "ab");
}

// Each row feeds the session, entitlements, region and version answers plus an optional override
// word to one pure function, so the fallback order can be checked without a server.
TEST(RiotSession, fields_are_taken_in_order_with_their_fallbacks) {
  // The subject here is the last resort for the player id. Rows whose session has a puuid or
  // userId must not end up with "sub-id".
  const Value tokens = {{"accessToken", "acc"}, {"token", "ent"}, {"subject", "sub-id"}};
  struct Case {
    const char* label;
    Value session;
    Value entitlements;
    std::optional<Value> region;
    std::optional<Value> version;
    std::optional<std::string> override_word;
    const char* error;  // or the expectations below
    // These default to null so that the rows expecting an error can stop after the message.
    const char* player_id = nullptr;
    const char* name = nullptr;
    const char* tag = nullptr;
    const char* shard = nullptr;
    // Empty means the session must report no client version at all, which differs from reporting
    // an empty string.
    std::optional<std::string> client_version = std::nullopt;
  };
  // The shard is looked for in the override, then the region answer, then the session's own
  // region, and ends at "na". A word that isn't recognised is passed over and doesn't stop the
  // search: override "mars" gives way to the answer's "kr", and "pbe" to the session's "eu". The
  // shards br and latam both end as "na". A missing name becomes "VALORANT" and a missing tag
  // stays empty; a 40-character name is cut to 32 and a 20-character tag to 16.
  const std::vector<Case> cases = {
      {"the entitlements' subject when the session has none", {{"game_name", "Nova"}, {"game_tag", "EUW"}}, tokens,
       Value{{"region", "eu"}}, Value{{"version", "release-09"}}, std::nullopt, nullptr, "sub-id", "Nova", "EUW", "eu",
       "release-09"},
      {"a blank puuid is missing", {{"puuid", "  "}, {"userId", "u-1"}, {"displayName", "Disp"}}, tokens, std::nullopt,
       std::nullopt, std::nullopt, nullptr, "u-1", "Disp", "", "na", std::nullopt},
      {"no name at all", {{"puuid", "p"}}, tokens, Value{{"region", "LATAM"}}, std::nullopt, std::nullopt, nullptr, "p",
       "VALORANT", "", "na", std::nullopt},
      {"an unknown region gives way to the session's", {{"puuid", "p"}, {"region", "eu"}}, tokens, Value{{"region", "pbe"}},
       std::nullopt, std::nullopt, nullptr, "p", "VALORANT", "", "eu", std::nullopt},
      {"the override comes first", {{"puuid", "p"}, {"region", "eu"}}, tokens, Value{{"region", "kr"}}, std::nullopt,
       std::string("AP"), nullptr, "p", "VALORANT", "", "ap", std::nullopt},
      {"an unrecognised override is passed over", {{"puuid", "p"}}, tokens, Value{{"shard", "kr"}}, std::nullopt,
       std::string("mars"), nullptr, "p", "VALORANT", "", "kr", std::nullopt},
      {"an account region names its shard", {{"puuid", "p"}}, tokens, Value{{"region", "EUW"}}, std::nullopt,
       std::nullopt, nullptr, "p", "VALORANT", "", "eu", std::nullopt},
      {"Oceania plays on ap", {{"puuid", "p"}}, tokens, Value{{"region", "OC1"}}, std::nullopt, std::nullopt, nullptr,
       "p", "VALORANT", "", "ap", std::nullopt},
      {"the web region when the region says nothing known", {{"puuid", "p"}}, tokens,
       Value{{"region", "XX9"}, {"webRegion", "kr"}}, std::nullopt, std::nullopt, nullptr, "p", "VALORANT", "", "kr",
       std::nullopt},
      {"Latin America's account region plays on na", {{"puuid", "p"}, {"region", "eu"}}, tokens, Value{{"region", "LA2"}},
       std::nullopt, std::nullopt, nullptr, "p", "VALORANT", "", "na", std::nullopt},
      {"an account region as the override", {{"puuid", "p"}}, tokens, std::nullopt, std::nullopt, std::string("TR1"),
       nullptr, "p", "VALORANT", "", "eu", std::nullopt},
      {"br becomes na", {{"puuid", "p"}}, tokens, Value{{"region", "br"}}, std::nullopt, std::nullopt, nullptr, "p",
       "VALORANT", "", "na", std::nullopt},
      {"a long name and tag are cut", {{"puuid", "p"}, {"gameName", std::string(40, 'a')}, {"tagLine", std::string(20, 't')}},
       tokens, std::nullopt, std::nullopt, std::nullopt, nullptr, "p", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "tttttttttttttttt", "na", std::nullopt},
      {"no player id", Value::object(), {{"accessToken", "a"}, {"token", "e"}}, std::nullopt, std::nullopt, std::nullopt,
       "Riot Client session has no player id"},
      {"no access token", {{"puuid", "p"}}, {{"token", "e"}}, std::nullopt, std::nullopt, std::nullopt,
       "Riot Client session has no access token"},
      {"no entitlement token", {{"puuid", "p"}}, {{"access_token", "a"}}, std::nullopt, std::nullopt, std::nullopt,
       "Riot Client session has no entitlement token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = riot_session_from_answers(c.session, c.entitlements, c.region, c.version, c.override_word);
    if (c.error) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->player_id, c.player_id);
    EXPECT_EQ(s->player_name, c.name);
    EXPECT_EQ(s->tag, c.tag);
    EXPECT_EQ(s->shard, c.shard);
    EXPECT_EQ(s->client_version, c.client_version);
  }
}

TEST(LocalhostCertificateVerifier, pins_per_lockfile) {
  LocalhostCertificateVerifier v;
  v.use_lockfile({50000, "pw"});
  // The first certificate checked after a lockfile is set becomes the pin, and later checks
  // compare against it.
  EXPECT_TRUE(v.check("first certificate"));
  EXPECT_TRUE(v.check("first certificate"));
  EXPECT_FALSE(v.check("another certificate"));
  v.use_lockfile({50000, "pw"});  // read again, unchanged: the pin stays
  EXPECT_FALSE(v.check("another certificate"));
  // A changed password drops the pin, so the next certificate seen is accepted and the earlier one
  // is now the stranger.
  v.use_lockfile({50000, "new password"});
  EXPECT_TRUE(v.check("another certificate"));
  EXPECT_FALSE(v.check("first certificate"));
  // The port alone is enough to drop the pin too; the password is the same as before.
  v.use_lockfile({50001, "new password"});
  EXPECT_TRUE(v.check("first certificate"));
}

// Only this one path is scripted. A request for another path gets status 404, which the allow-list
// test relies on.
Value riot_client_script() {
  return Value{{"routes", Value::array({Value{{"path", "/chat/v4/me"}, {"answer", {{"json", {{"puuid", "p-1"}}}}}}})}};
}

std::unique_ptr<peers::PeerProcess> riot_client(const std::string& cert, const std::string& key,
                                                std::vector<std::string> extra = {}) {
  auto args = peers::tls_args(cert, key);
  args.insert(args.end(), extra.begin(), extra.end());
  return peers::start_scripted_peer("http_peer.mjs", riot_client_script(), args);
}

TEST(RiotLocalGet, sends_the_credentials_to_an_allowed_path_only) {
  const auto& pki = peers::test_pki();
  auto peer = riot_client(pki.self_signed_cert, pki.self_signed_key);
  ASSERT_TRUE(peer);
  auto local = make_riot_local_client();
  // Braces refuse a narrowing conversion, so the peer's port needs the explicit cast to 16 bits.
  const RiotLockfile lock{static_cast<std::uint16_t>(peer->port()), "s3cret"};

  // Paths are matched exactly: a trailing slash, a query or a doubled leading slash around an
  // allowed path is enough for a refusal.
  for (const char* path : {"/chat/v4/me/", "/riotclient/auth-token", "/chat/v4/me?x=1", "//chat/v4/me"}) {
    SCOPED_TRACE(path);
    auto refused = riot_local_get(local, lock, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Riot local endpoint is not allowlisted");
  }
  auto answer = riot_local_get(local, lock, "/chat/v4/me");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["puuid"], "p-1");

  // The first request the stand-in saw is the allowed one: the refused paths opened no connection.
  auto seen = peer->wait_for("request");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["path"], "/chat/v4/me");
  const auto& headers = (*seen)["headers"];
  EXPECT_EQ(headers["host"], "127.0.0.1:" + std::to_string(peer->port()));
  EXPECT_EQ(headers["authorization"], "Basic cmlvdDpzM2NyZXQ=");  // riot:s3cret
  EXPECT_EQ(headers["accept"], "application/json");

  auto missing = riot_local_get(local, lock, "/riotclient/version");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Riot Client local request failed: https://127.0.0.1:" + std::to_string(peer->port()) + ": status code 404");
}

TEST(RiotLocalGet, pins_the_first_certificate_until_the_lockfile_changes) {
  const auto& pki = peers::test_pki();
  auto first = riot_client(pki.self_signed_cert, pki.self_signed_key);
  ASSERT_TRUE(first);
  // The port is copied out now because the peer is gone by the time the second server has to take
  // it over.
  const auto port = static_cast<std::uint16_t>(first->port());
  auto local = make_riot_local_client();
  const RiotLockfile lock{port, "pw"};
  // The first request sets the pin and the second shows that the same certificate keeps passing.
  ASSERT_TRUE(riot_local_get(local, lock, "/chat/v4/me"));
  ASSERT_TRUE(riot_local_get(local, lock, "/chat/v4/me"));

  // Another server on the same port with another certificate, and the lockfile unchanged: refused in the
  // handshake, so the stand-in never sees the request and its password.
  first.reset();
  auto impostor = riot_client(pki.other_self_signed_cert, pki.other_self_signed_key, {"--port", std::to_string(port)});
  ASSERT_TRUE(impostor);
  auto refused = riot_local_get(local, lock, "/chat/v4/me");
  ASSERT_FALSE(refused);
  // Only the beginning is compared, since the cause that follows comes from the connection
  // attempt.
  EXPECT_TRUE(refused.error().message.starts_with("Riot Client local request failed: https://127.0.0.1:" +
                                                  std::to_string(port) + ": Connection Failed"))
      << refused.error().message;
  // The message ends up in front of the user, so the lockfile's password must not appear in it.
  EXPECT_EQ(refused.error().message.find("pw"), std::string::npos);

  // The Riot Client restarted: a new password re-pins to the certificate it presents now.
  auto repinned = riot_local_get(local, {port, "new-pw"}, "/chat/v4/me");
  ASSERT_TRUE(repinned) << repinned.error().message;
  auto seen = impostor->wait_for("request");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["headers"]["authorization"], "Basic cmlvdDpuZXctcHc=");  // riot:new-pw, not riot:pw
}

TEST(RiotLocalGet, an_answer_that_is_not_json_is_named_so) {
  const auto& pki = peers::test_pki();
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs", Value{{"routes", Value::array({Value{{"path", "/chat/v4/me"}, {"answer", {{"body", "<html>"}}}}})}},
      peers::tls_args(pki.self_signed_cert, pki.self_signed_key));
  ASSERT_TRUE(peer);
  auto local = make_riot_local_client();
  auto bad = riot_local_get(local, {static_cast<std::uint16_t>(peer->port()), "pw"}, "/chat/v4/me");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Riot Client returned invalid JSON: ")) << bad.error().message;
}

}  // namespace
}  // namespace gc::games
