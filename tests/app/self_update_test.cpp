// Self-update against a loopback feed: what check_update answers, what install_update installs, and that nothing is
// installed unless the package carries a good minisign signature (made here with Debian's minisign).
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/minisign.hpp"
#include "app/self_update.hpp"
#include "common/temp_dir.hpp"
#include "context/context.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/shell/app_context.hpp"

namespace gc::app {
namespace {

namespace fs = std::filesystem;
using json::Value;
using namespace std::string_literals;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every started group of 3 bytes takes 4 characters, so 4 bytes need 4 * ((4 + 2) / 3) = 8.
// EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A throw-away minisign key pair and the signatures it makes, by the minisign program itself.
class Signer {
 public:
  Signer() {
    // -W makes a key without a password, and standard input comes from /dev/null, so the program
    // cannot stop to wait for typing.
    const auto cmd = "minisign -G -W -p " + pub_.string() + " -s " + key_.string() + " >/dev/null 2>&1 </dev/null";
    // Also false when minisign is not installed. Tests assert ok() first, so that this shows as
    // its own failure and not as a bad signature.
    ok_ = std::system(cmd.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::string pub_text() const { return slurp(pub_); }
  std::string pub_base64() const { return base64(pub_text()); }
  // The .minisig text for `data`; `legacy` signs the file itself instead of its BLAKE2b-512 hash.
  std::string sign(std::string_view data, bool legacy = false) const {
    // The same two file names are used for each signature, so calls on one Signer must not
    // overlap.
    const fs::path file = dir_.path() / "package";
    std::ofstream(file, std::ios::binary) << data;
    const fs::path sig = dir_.path() / "package.minisig";
    // Without this, a signature from an earlier call could be taken for the new one.
    fs::remove(sig);
    // The text after -t becomes the trusted comment, which the alteration test looks for by its
    // exact words.
    const auto cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + key_.string() + " -m " +
                     file.string() + " -x " + sig.string() + " -t 'glowcast test' >/dev/null 2>&1 </dev/null";
    // Failure is reported as an empty text, which the caller has to check for or see refused.
    if (std::system(cmd.c_str()) != 0) return {};
    return slurp(sig);
  }

 private:
  // Must come before the two paths built from it. The keys live in this directory, so they last as
  // long as the Signer.
  test::TempDir dir_{"gc-minisign"};
  fs::path pub_ = dir_.path() / "test.pub";
  fs::path key_ = dir_.path() / "test.key";
  bool ok_ = false;
};

// The key pair is made on first use and then shared by the whole test program. Feeds publish this
// key, so what signer() signs matches the feed that start_feed sets up.
const Signer& signer() {
  static Signer s;
  return s;
}
// A second, independent pair, for signatures that are well formed but made with a key the feed
// does not publish.
const Signer& other_signer() {
  static Signer s;
  return s;
}

TEST(Minisign, signatures_of_both_forms_verify_and_every_alteration_is_refused) {
  ASSERT_TRUE(signer().ok() && other_signer().ok()) << "minisign could not make a key pair";
  auto key = parse_minisign_public_key(signer().pub_text());
  ASSERT_TRUE(key) << key.error().message;
  // The s suffix keeps the full length. As a plain C string the data would end at the NUL byte and
  // the rest would go untested.
  const std::string data = "the package\x00 with a NUL byte and more"s;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = signer().sign(data, legacy);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(verify_minisign(*key, sig, data));
    EXPECT_TRUE(verify_minisign(*key, base64(sig), data));  // as update feeds carry it

    // The replacement has the same 13 letters' length, so the layout stays valid and only the
    // signature over the comment can reveal the change.
    std::string comment_swapped = sig;
    comment_swapped.replace(comment_swapped.find("glowcast test"), 13, "glowcast TEST");
    std::string truncated_data = data.substr(0, data.size() - 1);
    struct Case {
      const char* label;
      std::string signature, data, error;
    };
    // Each alteration has its own error, so a check made in the wrong place shows up. The last
    // case cuts with rfind because "untrusted comment:" in the first line also contains the words
    // searched for, and find would stop there.
    const std::vector<Case> cases = {
        {"other data", sig, truncated_data, "the update signature does not match the download"},
        {"another key", other_signer().sign(data, legacy), data, "the update is signed with another key"},
        {"trusted comment altered", comment_swapped, data,
         "the trusted comment of the update signature was altered"},
        {"not a signature", "hello", data, "the update signature is not in minisign's format"},
        {"three lines", sig.substr(0, sig.rfind("trusted comment:")), data,
         "the update signature is not in minisign's format"},
    };
    for (const auto& c : cases) {
      auto r = verify_minisign(*key, c.signature, c.data);
      // Ends the test when an alteration is accepted, because there would be no error to read
      // below.
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error().message, c.error) << c.label;
    }
  }
}

TEST(Minisign, the_built_in_update_key_is_a_minisign_public_key) {
  EXPECT_EQ(context::update_pubkey().size(), 152u);
  EXPECT_TRUE(parse_minisign_public_key_base64(context::update_pubkey()));
  // The layout and the outer base64 are right, but the key line has just four characters, too few
  // for a key, so the parser must look at the content too.
  EXPECT_FALSE(parse_minisign_public_key_base64(base64("untrusted comment: x\nRWQ=\n")));
}

// A feed on loopback: the manifest at /glowcast/latest.json, the package at /pkg.
struct Feed {
  // Null when the peer did not start, and then config is left unfilled, so tests assert it first.
  // The peer has to stay alive while requests are made.
  std::unique_ptr<peers::PeerProcess> peer;
  UpdaterConfig config;
};

Value manifest_answer(const std::string& body) {
  return Value{{"status", 200}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body}};
}

// Starts a peer with three routes. The package and the module answer 404 unless a test supplies
// them, so a test that needs a download must say so.
Feed start_feed(const Value& manifest, Value package_answer = Value{{"status", 404}},
                Value module_answer = Value{{"status", 404}}) {
  Feed f;
  f.peer = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes",
             {Value{{"path", "/glowcast/latest.json"}, {"answer", manifest_answer(manifest.dump())}},
              Value{{"path", "/pkg"}, {"answer", std::move(package_answer)}},
              Value{{"path", "/mod"}, {"answer", std::move(module_answer)}}}}});
  if (f.peer) {
    f.config.feed_url = f.peer->origin("http") + "/glowcast/latest.json";
    // The public half of signer(), so a package signed by other_signer() is refused.
    f.config.pubkey_base64 = signer().pub_base64();
    // The running version that the offers in these tests are measured against. The literal is
    // known to parse, so the result is used unchecked.
    f.config.current = *platform::shell::SemVer::parse("0.1.76");
  }
  return f;
}

// Builds a manifest for linux-x86_64 alone. The address contains ${port} because the peer's port
// is not known until it has started. The empty default signature will do for tests that ask about
// a version and download nothing.
Value offer(std::string version, std::string signature = "", std::optional<std::string> notes = std::nullopt) {
  Value m{{"version", std::move(version)},
          {"pub_date", "2026-12-01T00:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1:${port}/pkg"}, {"signature", signature}}}}}};
  // Without notes the key is left out altogether, which check_update must answer as null.
  if (notes) m["notes"] = *notes;
  return m;
}

TEST(CheckUpdate, answers_what_the_feed_offers_against_the_running_version) {
  struct Case {
    const char* label;
    Value manifest;
    std::string reply;
  };
  // Versions compare by number: 0.1.9 is older than 0.1.76 because 9 < 76, though as text it would
  // sort later. A pre-release comes before its release, so 0.1.76-rc.1 is not newer. A leading v
  // is dropped, and when nothing is newer the offered version and notes are both answered as null.
  const std::vector<Case> cases = {
      {"newer with notes", offer("0.2.0", "s", "Faster alerts"),
       R"({"available":true,"current":"0.1.76","version":"0.2.0","notes":"Faster alerts"})"},
      {"newer without notes", offer("0.1.77"), R"({"available":true,"current":"0.1.76","version":"0.1.77","notes":null})"},
      {"the running version", offer("0.1.76", "s", "old"),
       R"({"available":false,"current":"0.1.76","version":null,"notes":null})"},
      {"an older one", offer("0.1.9"), R"({"available":false,"current":"0.1.76","version":null,"notes":null})"},
      {"a pre-release of the running one", offer("0.1.76-rc.1"),
       R"({"available":false,"current":"0.1.76","version":null,"notes":null})"},
      {"one platform at the top level",
       Value{{"version", "v1.0.0"}, {"url", "http://127.0.0.1:${port}/pkg"}, {"signature", "s"}},
       R"({"available":true,"current":"0.1.76","version":"1.0.0","notes":null})"},
  };
  for (const auto& c : cases) {
    auto feed = start_feed(c.manifest);
    ASSERT_TRUE(feed.peer);
    auto info = check_update(feed.config);
    ASSERT_TRUE(info) << c.label << ": " << info.error().message;
    // Compared as written text, so the order of the fields and the explicit nulls are checked too.
    EXPECT_EQ(record::write_compact(*info), c.reply) << c.label;
  }
}

TEST(CheckUpdate, a_feed_that_cannot_be_used_is_an_error) {
  // A peer without routes answers 404 to the manifest request.
  auto missing = peers::start_scripted_peer("http_peer.mjs", Value{{"routes", Value::array()}});
  ASSERT_TRUE(missing);
  UpdaterConfig config;
  config.feed_url = missing->origin("http") + "/glowcast/latest.json";
  config.current = *platform::shell::SemVer::parse("0.1.76");
  auto r404 = check_update(config);
  ASSERT_FALSE(r404);
  // The message names the origin and the status but not the path of the feed.
  EXPECT_EQ(r404.error().message, "could not read the update feed: " + missing->origin("http") + ": status code 404");

  struct Case {
    const char* label;
    Value manifest;
    std::string error;
  };
  // The manifests arrive intact, so these errors come from reading them: no package for this
  // platform, no version, a version that does not parse, and JSON that is not an object.
  const std::vector<Case> cases = {
      {"no entry for this platform",
       Value{{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
       "the update feed has no package for linux-x86_64"},
      {"no version", Value{{"notes", "x"}}, "the update feed's manifest has no version"},
      {"a version that is not one", Value{{"version", "soon"}}, "the update feed's version \"soon\" is not a version"},
      {"not an object", Value::array({1, 2}), "the update feed did not answer a release manifest"},
  };
  for (const auto& c : cases) {
    auto feed = start_feed(c.manifest);
    ASSERT_TRUE(feed.peer);
    auto r = check_update(feed.config);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.error) << c.label;
  }
}

TEST(CheckUpdate, the_feed_address_comes_from_the_context_with_its_origin_overridable) {
  auto ctx = context::build_app_context({});
  auto production = updater_config(ctx);
  ASSERT_TRUE(production) << production.error().message;
  EXPECT_EQ(production->feed_url, context::update_endpoint());
  // Has to be changed together with the version the application context reports.
  EXPECT_EQ(production->current.to_string(), "0.1.76");
  // Starts from the endpoints in force and changes one field, so the others keep their values.
  http::Endpoints local = http::endpoints();
  local.update_feed = "http://127.0.0.1:4999";
  http::ScopedEndpoints scoped(local);
  auto overridden = updater_config(ctx);
  ASSERT_TRUE(overridden);
  // The override replaces the origin, and the path of the built-in address is kept.
  EXPECT_EQ(overridden->feed_url, "http://127.0.0.1:4999/glowcast/latest.json");
}

// Stages a small program file to be updated and records in calls_ which steps install_update ran
// and in which order. An empty calls_ after a failure means that nothing was stopped and nothing
// restarted.
class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without keys.
    ASSERT_TRUE(signer().ok());
    std::ofstream(program_, std::ios::binary) << kOld;
    fs::permissions(program_, fs::perms(0755));
  }
  // The callbacks hold a pointer to the fixture, so the steps must not outlive the test.
  // module_file stays unset, which means a program without a window module beside it.
  InstallSteps steps() {
    InstallSteps s;
    s.program_file = program_;
    s.before_install = [this] { calls_.push_back("before_install"); };
    // Records the content at the moment of the call, which proves that the new file was already in
    // place when the restart was asked for.
    s.restart = [this] { calls_.push_back("restart:" + slurp(program_)); };
    return s;
  }
  static constexpr const char* kOld = "#!/bin/sh\necho old\n";
  static constexpr const char* kNew = "#!/bin/sh\necho new\n";
  test::TempDir dir_{"gc-install"};
  fs::path program_ = dir_.path() / "glowcast";
  std::vector<std::string> calls_;
};

TEST_F(InstallUpdate, a_signed_package_replaces_the_program_file_and_restarts_it) {
  // The signature covers exactly the bytes the peer serves as the package, and is base64 encoded
  // once more for the manifest.
  auto feed = start_feed(offer("0.2.0", base64(signer().sign(kNew))), Value{{"status", 200}, {"body", kNew}});
  ASSERT_TRUE(feed.peer);
  auto r = install_update(feed.config, steps());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(slurp(program_), kNew);
  EXPECT_EQ(calls_, (std::vector<std::string>{"before_install", std::string("restart:") + kNew}));
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  // The mask drops the file type bits. The new file must get the permissions set in SetUp, or the
  // restarted program could not be executed.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Written beside and renamed: no temporary is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(InstallUpdate, nothing_is_installed_without_a_good_package) {
  const std::string good_sig = base64(signer().sign(kNew));
  struct Case {
    const char* label;
    Value manifest;
    Value package;
    std::string error_start;
  };
  // The cases fail at different stages. "The download breaks off" promises 400 bytes and sends 10,
  // so a short body must count as a failed download. "Nothing newer" comes with a properly signed
  // package and is still refused because of its version.
  const std::vector<Case> cases = {
      {"signed by another key", offer("0.2.0", base64(other_signer().sign(kNew))),
       Value{{"status", 200}, {"body", kNew}}, "the update is signed with another key"},
      {"a package other than the signed one", offer("0.2.0", good_sig),
       Value{{"status", 200}, {"body", "#!/bin/sh\necho evil\n"}}, "the update signature does not match the download"},
      {"no signature", offer("0.2.0", ""), Value{{"status", 200}, {"body", kNew}},
       "the update signature is not in minisign's format"},
      {"the package is missing", offer("0.2.0", good_sig), Value{{"status", 404}},
       "could not download the update: http://127.0.0.1:"},
      {"the download breaks off", offer("0.2.0", good_sig),
       Value{{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n#!/bin/sh\n"}},
       "could not download the update: http://127.0.0.1:"},
      {"nothing newer", offer("0.1.76", good_sig), Value{{"status", 200}, {"body", kNew}}, "no update available"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    auto feed = start_feed(c.manifest, c.package);
    ASSERT_TRUE(feed.peer);
    auto r = install_update(feed.config, steps());
    ASSERT_FALSE(r) << c.label;
    // Only the start is compared, since download errors go on with the peer's port, which differs
    // from run to run.
    EXPECT_TRUE(r.error().message.starts_with(c.error_start)) << c.label << ": " << r.error().message;
    EXPECT_EQ(slurp(program_), kOld) << c.label;
    EXPECT_TRUE(calls_.empty()) << c.label;
  }
}

// A program with the desktop window module beside it: the module of the new version comes with it, verified the same
// way, or nothing is installed.
TEST_F(InstallUpdate, the_window_module_beside_the_program_is_replaced_with_it_or_nothing_is) {
  constexpr const char* kOldModule = "old module";
  constexpr const char* kNewModule = "new module";
  const fs::path module = dir_.path() / "glowcast-native.so";
  const std::string package_sig = base64(signer().sign(kNew));
  const std::string module_sig = base64(signer().sign(kNewModule));
  // Adds a module entry with its own address and signature to the platform's package, whose
  // signature stays good. Whatever is refused below is therefore refused because of the module.
  auto with_module = [&](std::string signature) {
    Value m = offer("0.2.0", package_sig);
    m["platforms"]["linux-x86_64"]["module"] = {{"url", "http://127.0.0.1:${port}/mod"}, {"signature", signature}};
    return m;
  };
  struct Case {
    const char* label;
    Value manifest;
    Value module_answer;
    std::string error;  // empty: installed
  };
  // In the three failing cases the program package itself is fine. It must still not be installed,
  // because a new program beside an old module would be a mixed version.
  const std::vector<Case> cases = {
      {"offered and signed", with_module(module_sig), Value{{"status", 200}, {"body", kNewModule}}, ""},
      {"not offered", offer("0.2.0", package_sig), Value{{"status", 200}, {"body", kNewModule}},
       "the update feed has no desktop window module for linux-x86_64"},
      {"another module than the signed one", with_module(module_sig), Value{{"status", 200}, {"body", "evil"}},
       "the update signature does not match the download"},
      {"missing", with_module(module_sig), Value{{"status", 404}}, "could not download the update: http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    // Both files are written anew for each case, since the first case replaces them.
    std::ofstream(program_, std::ios::binary | std::ios::trunc) << kOld;
    std::ofstream(module, std::ios::binary | std::ios::trunc) << kOldModule;
    auto feed = start_feed(c.manifest, Value{{"status", 200}, {"body", kNew}}, c.module_answer);
    ASSERT_TRUE(feed.peer);
    InstallSteps s = steps();
    // Naming the module file is what makes install_update ask the feed for a module. Without it
    // the program is updated alone.
    s.module_file = module;
    auto r = install_update(feed.config, s);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.label << ": " << r.error().message;
      EXPECT_EQ(slurp(module), kNewModule) << c.label;
      EXPECT_EQ(slurp(program_), kNew) << c.label;
      // One call to before_install and one to restart.
      EXPECT_EQ(calls_.size(), 2u) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << c.label << ": " << r.error().message;
      EXPECT_EQ(slurp(module), kOldModule) << c.label;
      EXPECT_EQ(slurp(program_), kOld) << c.label;
      EXPECT_TRUE(calls_.empty()) << c.label;
    }
  }
}

// The children are stopped only once both files are downloaded, checked and waiting beside the old ones.
TEST_F(InstallUpdate, everything_is_staged_and_checked_before_the_children_are_stopped) {
  const fs::path module = dir_.path() / "glowcast-native.so";
  std::ofstream(module, std::ios::binary) << "old module";
  Value m = offer("0.2.0", base64(signer().sign(kNew)));
  m["platforms"]["linux-x86_64"]["module"] = {{"url", "http://127.0.0.1:${port}/mod"},
                                              {"signature", base64(signer().sign("new module"))}};
  auto feed = start_feed(m, Value{{"status", 200}, {"body", kNew}}, Value{{"status", 200}, {"body", "new module"}});
  ASSERT_TRUE(feed.peer);
  InstallSteps s = steps();
  s.module_file = module;
  std::vector<std::string> seen;
  // Replaces the recording callback and reads four files at the moment the children would be
  // stopped. The old pair must still be in place, with the new pair complete beside it under names
  // ending in .update.
  s.before_install = [&] {
    seen = {slurp(program_), slurp(module), slurp(dir_.path() / "glowcast.update"),
            slurp(dir_.path() / "glowcast-native.so.update")};
  };
  auto r = install_update(feed.config, s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(seen, (std::vector<std::string>{kOld, "old module", kNew, "new module"}));
  EXPECT_EQ(slurp(program_), kNew);
  EXPECT_EQ(slurp(module), "new module");
  // The two entries are the program and the module, so both staged files were renamed and not
  // copied.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2) << "nothing staged is left";
}

TEST_F(InstallUpdate, a_failure_before_the_renames_leaves_everything_running_and_unchanged) {
  const std::string sig = base64(signer().sign(kNew));
  const std::string big(5000, 'x');
  struct Case {
    const char* label;
    Value package;
    // The download limit for this case. The 5000 byte body is over 4096, while the last case uses
    // the normal limit so that just the staging can fail.
    std::uint64_t cap;
    bool block_staging;  // the staged file's name is taken by a folder
    std::string error;
  };
  // The second answer has no Content-Length and ends when the connection closes, so the limit can
  // be noticed only by counting bytes as they arrive.
  const std::vector<Case> cases = {
      {"over the cap", Value{{"status", 200}, {"body", big}}, 4096, false,
       "could not download the update: the package is too large"},
      {"over the cap without a length", Value{{"raw", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big}}, 4096,
       false, "could not download the update: the package is too large"},
      {"the staged file cannot be written", Value{{"status", 200}, {"body", kNew}}, kMaxPackageBytes, true,
       "could not install the update: glowcast.update: Is a directory"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    // Clears what the case before may have left, so that the check at the end of the loop speaks
    // for this case alone.
    fs::remove_all(dir_.path() / "glowcast.update");
    // The inner folder keeps the blocking one from being empty, so it cannot simply be removed or
    // replaced to make room.
    if (c.block_staging) fs::create_directories(dir_.path() / "glowcast.update" / "x");
    auto feed = start_feed(offer("0.2.0", sig), c.package);
    ASSERT_TRUE(feed.peer);
    InstallSteps s = steps();
    s.max_package_bytes = c.cap;
    auto r = install_update(feed.config, s);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.error) << c.label;
    EXPECT_TRUE(calls_.empty()) << c.label << ": the children were stopped";
    EXPECT_EQ(slurp(program_), kOld) << c.label;
    // The folder that blocked the name must still be there in the last case. In the others nothing
    // may be left under it.
    EXPECT_EQ(fs::exists(dir_.path() / "glowcast.update"), c.block_staging) << c.label << ": a staged file was left";
  }
}

// The program's file cannot be replaced (here a folder holds its name): the module renamed before it goes back.
TEST_F(InstallUpdate, a_failed_program_rename_puts_the_old_module_back) {
  const fs::path program = dir_.path() / "program";
  // A file cannot be renamed over a folder, so download, checks and staging succeed and the last
  // rename fails.
  fs::create_directories(program / "inside");
  const fs::path module = dir_.path() / "glowcast-native.so";
  std::ofstream(module, std::ios::binary) << "old module";
  Value m = offer("0.2.0", base64(signer().sign(kNew)));
  m["platforms"]["linux-x86_64"]["module"] = {{"url", "http://127.0.0.1:${port}/mod"},
                                              {"signature", base64(signer().sign("new module"))}};
  auto feed = start_feed(m, Value{{"status", 200}, {"body", kNew}}, Value{{"status", 200}, {"body", "new module"}});
  ASSERT_TRUE(feed.peer);
  InstallSteps s = steps();
  s.program_file = program;
  s.module_file = module;
  s.restart = [this] { calls_.push_back("restart"); };
  auto r = install_update(feed.config, s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("could not install the update: program: ")) << r.error().message;
  // The module had already been replaced by then. Its old file is kept as
  // glowcast-native.so.previous during the renames, so it can be moved back.
  EXPECT_EQ(slurp(module), "old module");
  // The children were already stopped when the rename failed, so before_install is recorded. A
  // restart must not follow a failed install.
  EXPECT_EQ(calls_, (std::vector<std::string>{"before_install"}));
  for (const char* left : {"program.update", "glowcast-native.so.update", "glowcast-native.so.previous"})
    EXPECT_FALSE(fs::exists(dir_.path() / left)) << left;
}

TEST_F(InstallUpdate, a_second_install_while_one_runs_is_refused) {
  // The peer holds back the package until it reads "go" on its standard input, which keeps the
  // first install running for as long as the test needs.
  Value held{{"status", 200}, {"body", kNew}, {"await_stdin", "go"}};
  auto feed = start_feed(offer("0.2.0", base64(signer().sign(kNew))), held);
  ASSERT_TRUE(feed.peer);
  // Written by the installer thread and read only after join, so it needs no lock.
  Result<void> first;
  std::thread installer([&] { first = install_update(feed.config, steps()); });
  // The first install is downloading (the peer holds the package) when the second one asks.
  ASSERT_TRUE(feed.peer->wait_for([](const Value& e) { return e.value("path", "") == "/pkg"; }));
  // The callbacks are left empty because the refusal must come before any step is run.
  auto second = install_update(feed.config, InstallSteps{program_, {}, {}, {}});
  // The first install is released and joined before the second result is checked. An ASSERT that
  // returned earlier would destroy a joinable thread, and that ends the process.
  feed.peer->send_line("go");
  installer.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, kUpdateRunningText);
  // The refused attempt must not disturb the one in progress, which finishes and installs the new
  // program.
  EXPECT_TRUE(first) << first.error().message;
  EXPECT_EQ(slurp(program_), kNew);
}

}  // namespace
}  // namespace gc::app
