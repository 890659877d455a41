/*
 * Reads the Riot Client's local state over HTTPS on the loopback address and condenses it into one
 * session record. The lockfile text yields a port and password; each allowed request hands both to
 * the certificate verifier, authenticates with the password, and parses the JSON that comes back.
 * The fields are then picked by trying several member names in order, with fallbacks between
 * answers. The verifier holds the shared state: one mutex guards the lockfile digest and the
 * pinned fingerprint, which belong together. The lockfile must reach the verifier before the
 * request is sent, because a new port or password clears the old pin.
 */
#include "games/riot_local_api.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include "base/ascii_case.hpp"
#include "base/unicode.hpp"
#include "base/utf8_sequence.hpp"
#include "games/local_app_data.hpp"

namespace gc::games {
namespace {

constexpr std::size_t kMaxLockfileBytes = 64 * 1024;
constexpr std::size_t kMaxPasswordBytes = 512;
constexpr std::array<std::string_view, 4> kAllowedPaths = {"/chat/v4/me", "/entitlements/v1/token",
                                                           "/riotclient/region-locale", "/riotclient/version"};

Error lockfile_missing() { return Error(std::string(kLockfileMissing)); }

// Covers U+0000 to U+001F and U+007F to U+009F. The test needs decoded code points, not bytes: the
// upper range also occurs as continuation bytes of ordinary letters, such as U+00C0, encoded as C3
// 80.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Code points of well-formed UTF-8; nothing for ill-formed text.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const auto seq = utf8::sequence_at(p, end);
    if (!seq.valid) return std::nullopt;
    out.push_back(utf8::decode(p, seq.length));
    p += seq.length;
  }
  return out;
}

// One leading plus is dropped before the length check, so "+65535" passes. Five digits at most
// keep the running value at 99999 or less, which cannot overflow; 0 and 65536 are then refused by
// range, while "00080" gives 80.
std::optional<std::uint16_t> parse_port(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty() || field.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes, rounded up, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. Five bytes reserve 4 * 2 + 1 = 9; the call returns 8 and the resize
  // drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Riot's account regions (what the Riot Client reports: "NA", "EUW", "LA1", "OC1", ...) and the shard that serves
// their player data: the Americas play on na, Europe, Turkey, Russia and the Middle East on eu, Japan, Oceania and
// South-East Asia on ap, Korea on kr.
struct RegionShard {
  std::string_view region;
  std::string_view shard;
};
// Keys must be lower case, because the lookup lower-cases the word and then compares exactly.
// Plain shard words such as "na" or "kr" need no row, as riot_region_to_shard catches them first.
constexpr RegionShard kRegionShards[] = {
    {"na1", "na"},  {"la1", "na"},  {"la2", "na"},  {"lan", "na"},  {"las", "na"},  {"br1", "na"},  {"euw", "eu"},
    {"euw1", "eu"}, {"eune", "eu"}, {"eun1", "eu"}, {"tr", "eu"},   {"tr1", "eu"},  {"ru", "eu"},   {"ru1", "eu"},
    {"me", "eu"},   {"me1", "eu"},  {"jp", "ap"},   {"jp1", "ap"},  {"oc", "ap"},   {"oc1", "ap"},  {"oce", "ap"},
    {"sg", "ap"},   {"sg2", "ap"},  {"ph", "ap"},   {"ph2", "ap"},  {"th", "ap"},   {"th2", "ap"},  {"tw", "ap"},
    {"tw2", "ap"},  {"vn", "ap"},   {"vn2", "ap"},  {"sea", "ap"},  {"kr1", "kr"}};

// Shard words win over the table: " EU " gives "eu" directly, while "EUW" misses there and gets
// "eu" from its row. The answer can also be "latam" or "br", which riot_session_from_answers folds
// into "na".
std::optional<std::string> shard_of_region(std::string_view word) {
  if (auto direct = riot_region_to_shard(word)) return direct;
  const std::string w = ascii_lower(unicode::trim_white_space(word));
  for (const RegionShard& r : kRegionShards)
    if (w == r.region) return std::string(r.shard);
  return std::nullopt;
}

// The first of the answer's region words that names a shard.
std::optional<std::string> shard_in(const json::Value& value) {
  // The members are asked for one at a time so that an unknown word does not end the search: a
  // `region` of "xx" with a `webRegion` of "euw" still gives "eu".
  for (std::string_view key : {"region", "webRegion", "shard"})
    if (auto word = first_text_field(value, {key}))
      if (auto shard = shard_of_region(*word)) return shard;
  return std::nullopt;
}

}  // namespace

std::filesystem::path default_riot_lockfile_path() {
  return local_app_data_dir().value_or(std::filesystem::path()) / "Riot Games" / "Riot Client" / "Config" / "lockfile";
}

Result<RiotLockfile> parse_riot_lockfile(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return std::unexpected(lockfile_missing());
  const std::string trimmed = unicode::trim_white_space(text);
  // The fields are views into `trimmed`, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> fields;
  std::string_view rest = trimmed;
  for (;;) {
    const auto colon = rest.find(':');
    // On the last round `colon` is npos, so substr takes the whole remainder and the final field
    // is stored before the loop ends. Empty fields are kept, which holds the port at index 2 and
    // the password at index 3.
    fields.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (fields.size() < 5) return std::unexpected(lockfile_missing());
  const auto port = parse_port(fields[2]);
  if (!port) return std::unexpected(lockfile_missing());
  // The limit counts bytes after trimming. Every refusal gives the same fixed message, so no part
  // of the password can end up in an error text.
  std::string password = unicode::trim_white_space(fields[3]);
  if (password.empty() || password.size() > kMaxPasswordBytes) return std::unexpected(lockfile_missing());
  const auto points = code_points(password);
  if (!points) return std::unexpected(lockfile_missing());
  for (char32_t c : *points)
    if (is_control(c)) return std::unexpected(lockfile_missing());
  return RiotLockfile{*port, std::move(password)};
}

Result<RiotLockfile> read_riot_lockfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(lockfile_missing());
  std::string text;
  char buffer[4096];
  // The last, partly filled block makes read() fail while gcount() is still positive; without the
  // second condition the tail of the file, or the whole of a short one, would be lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each block, so at most 4096 bytes beyond the cap are held in memory. A file of
    // exactly 65536 bytes is still accepted.
    if (text.size() > kMaxLockfileBytes) return std::unexpected(lockfile_missing());
  }
  // Reaching the end of the file also ends the loop but does not set badbit, so this singles out a
  // real read error.
  if (in.bad()) return std::unexpected(lockfile_missing());
  return parse_riot_lockfile(text);
}

// Called before every request, so an unchanged lockfile must leave the pin alone; only a different
// digest of "port:password" clears it. The first call finds no digest, which counts as different.
void LocalhostCertificateVerifier::use_lockfile(const RiotLockfile& lockfile) {
  const auto key = sha256(std::to_string(lockfile.port) + ":" + lockfile.password);
  std::lock_guard lock(mutex_);
  if (lockfile_ != key) {
    lockfile_ = key;
    pin_.reset();
  }
}

// Testing and setting the pin happen under one lock, so of two first handshakes running at once
// one sets the pin and the other is compared with it. A mismatch leaves the pin as it was.
bool LocalhostCertificateVerifier::check(std::string_view der) {
  const auto fingerprint = sha256(der);
  std::lock_guard lock(mutex_);
  if (!pin_) {
    pin_ = fingerprint;
    return true;
  }
  return *pin_ == fingerprint;
}

RiotLocalClient make_riot_local_client() {
  auto verifier = std::make_shared<LocalhostCertificateVerifier>();
  http::ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(6000);
  options.total_timeout = std::chrono::milliseconds(6000);
  options.max_redirects = 0;
  options.max_body_bytes = 1 << 20;
  // The callback shares ownership of the verifier, which therefore outlives any copy of the
  // options. It must be the same object as the one returned beside the client, or use_lockfile
  // would reset a pin that this check never reads.
  options.server_certificate_check = [verifier](std::string_view der) { return verifier->check(der); };
  options.signature_algorithms =
      "ECDSA+SHA256:ECDSA+SHA384:ed25519:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:"
      "RSA+SHA256:RSA+SHA384:RSA+SHA512";
  return RiotLocalClient{verifier, http::Client(std::move(options))};
}

Result<json::Value> riot_local_get(RiotLocalClient& local, const RiotLockfile& lockfile, std::string_view path) {
  bool allowed = false;
  // The comparison is exact, and a refused path leaves the verifier untouched.
  for (auto p : kAllowedPaths) allowed = allowed || p == path;
  if (!allowed) return fail("Riot local endpoint is not allowlisted");
  // Has to come before the send: after a lockfile change the next certificate would otherwise be
  // compared with the pin from the previous one.
  local.verifier->use_lockfile(lockfile);
  const std::string host = "127.0.0.1:" + std::to_string(lockfile.port);
  auto request = http::Request::get("https://" + host + std::string(path));
  request.with_header("Host", host)
      .with_header("Authorization", "Basic " + base64("riot:" + lockfile.password))
      .with_header("Accept", "application/json");
  auto answer = local.client.send(request);
  if (!answer) return fail("Riot Client local request failed: " + answer.error().message);
  auto value = json::json_from_text(answer->body);
  if (!value) return fail("Riot Client returned invalid JSON: " + value.error().message);
  return std::move(*value);
}

Result<RiotLocalSession> riot_session_from_answers(const json::Value& session, const json::Value& entitlements,
                                                   const std::optional<json::Value>& region_locale,
                                                   const std::optional<json::Value>& version,
                                                   const std::optional<std::string>& shard_override) {
  RiotLocalSession out;
  // The player id and both tokens are required, and each missing one ends the call with its own
  // error, which names the item and never a value. Everything after them has a fallback or may
  // stay empty.
  auto player = first_text_field(session, {"puuid", "subject", "userId", "user_id"});
  if (!player) player = first_text_field(entitlements, {"subject", "puuid"});
  if (!player) return fail("Riot Client session has no player id");
  out.player_id = std::move(*player);
  auto access = first_text_field(entitlements, {"accessToken", "access_token"});
  if (!access) return fail("Riot Client session has no access token");
  out.access_token = std::move(*access);
  auto entitlement = first_text_field(entitlements, {"token", "entitlementsToken"});
  if (!entitlement) return fail("Riot Client session has no entitlement token");
  out.entitlement_token = std::move(*entitlement);
  out.player_name =
      clean_display_text(first_text_field(session, {"game_name", "gameName", "name", "displayName"}).value_or("VALORANT"), 32);
  out.tag = clean_display_text(first_text_field(session, {"game_tag", "gameTag", "tagLine", "tag"}).value_or(""), 16);

  std::optional<std::string> shard;
  // Each source is asked only when the ones before it named no shard, so an override that is not
  // recognised falls through to the client's own answers. With no usable word at all the shard is
  // "na".
  if (shard_override) shard = shard_of_region(*shard_override);
  if (!shard && region_locale) shard = shard_in(*region_locale);
  if (!shard) shard = shard_in(session);
  out.shard = shard.value_or("na");
  // Two of the accepted shard words have no shard of their own here: an override of "BR" arrives
  // as "br" and leaves as "na".
  if (out.shard == "latam" || out.shard == "br") out.shard = "na";

  if (version) out.client_version = first_text_field(*version, {"version", "buildVersion", "riotClientVersion", "clientVersion"});
  return out;
}

Result<RiotLocalSession> read_riot_session(RiotLocalClient& local, const RiotLockfile& lockfile,
                                           const std::optional<std::string>& shard_override) {
  // The chat session only adds the name and tag: the player id is in the entitlements too, so a chat service that
  // is down (or not yet up after a sign-in) does not end the check.
  auto session = riot_local_get(local, lockfile, "/chat/v4/me");
  // Unlike the chat answer above, a failure here is returned to the caller at once, before the two
  // optional requests are made.
  auto entitlements = GC_TRY(riot_local_get(local, lockfile, "/entitlements/v1/token"));
  std::optional<json::Value> region_locale, version;
  // A failure just leaves the optional empty: the shard then comes from the override, the session
  // or the default, and the client version stays unset. The four requests run one after another,
  // each with its own 6 s limit, so the whole read can take up to about 24 s.
  if (auto r = riot_local_get(local, lockfile, "/riotclient/region-locale")) region_locale = std::move(*r);
  if (auto v = riot_local_get(local, lockfile, "/riotclient/version")) version = std::move(*v);
  // An empty object stands in for a failed chat session; every lookup in it finds nothing, so the
  // player id is taken from the entitlements.
  return riot_session_from_answers(session ? *session : json::Value::object(), entitlements, region_locale, version,
                                   shard_override);
}

std::optional<std::string> riot_region_to_shard(std::string_view word) {
  const std::string w = ascii_lower(unicode::trim_white_space(word));
  for (std::string_view known : {"na", "latam", "br", "eu", "ap", "kr"})
    if (w == known) return w;
  return std::nullopt;
}

std::optional<std::string> first_text_field(const json::Value& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  // The order of `keys` decides, not the order in the JSON. A member of another type or a blank
  // one is passed over: {"puuid": " ", "subject": "abc"} gives "abc".
  for (auto key : keys) {
    auto it = value.find(std::string(key));
    if (it == value.end() || !it->is_string()) continue;
    std::string trimmed = unicode::trim_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

// The limit counts code points, and dropped control characters do not use it up: "A", a tab and
// "B" with a limit of 2 give "AB". Trimming comes last, so outer spaces do count: " abcd" with a
// limit of 4 gives "abc".
std::string clean_display_text(std::string_view text, std::size_t limit) {
  std::string kept;
  std::size_t count = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end && count < limit) {
    const auto seq = utf8::sequence_at(p, end);
    if (!seq.valid) {  // an ill-formed byte stands for one replaced character
      utf8::append(kept, U'\uFFFD');
      ++count;
      p += seq.length;
      continue;
    }
    const auto one = code_points(std::string_view(reinterpret_cast<const char*>(p), seq.length));
    if (one && !one->empty() && !is_control(one->front())) {
      kept.append(reinterpret_cast<const char*>(p), seq.length);
      ++count;
    }
    p += seq.length;
  }
  return unicode::trim_white_space(kept);
}

}  // namespace gc::games
