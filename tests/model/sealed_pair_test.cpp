// A settings record and its sealed secret are two files; a save killed between them must never pair one version's
// record with another version's secret, and what a kill leaves behind is cleaned up.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "base/files.hpp"
#include "model/announce.hpp"
#include "model/obs_config.hpp"
#include "model/sealed_secret.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

// One owner of a record+secret pair: how version `i` is saved, and which version (if any) a loaded pair is.
struct PairOwner {
  const char* name;
  std::function<Result<void>(const fs::path& root, platform::DataProtection&, int i)> save;
  // The version the loaded record says it is and the secret loaded with it; -1 for the untouched default.
  std::function<std::pair<int, std::string>(const fs::path& root, platform::DataProtection&)> load;
  std::function<std::string(int i)> secret_of;
};

// Every fifth version has no secret, so that removing the secret file is killed too.
std::string versioned_secret(const char* prefix, int i) { return i % 5 == 0 ? "" : prefix + std::to_string(i); }

int version_in(const std::string& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return -1;
  return std::stoi(text.substr(prefix.size()));
}

std::vector<PairOwner> owners() {
  return {
      {"obs.json + obs-password.bin",
       [](const fs::path& root, platform::DataProtection& p, int i) {
         model::ObsConfig c = model::default_obs_config();
         c.host = "host-" + std::to_string(i);
         c.password = versioned_secret("pw-", i);
         return model::set_obs_config(root, c, p);
       },
       [](const fs::path& root, platform::DataProtection& p) {
         const model::ObsConfig c = model::get_obs_config(root, p);
         return std::pair{version_in(c.host, "host-"), c.password};
       },
       [](int i) { return versioned_secret("pw-", i); }},
      {"announce.json + announce-webhook.bin",
       [](const fs::path& root, platform::DataProtection& p, int i) {
         model::Announce a = model::default_announce();
         a.message = "live-" + std::to_string(i);
         a.discord_webhook = versioned_secret("https://discord.test/api/webhooks/", i);
         return model::save_announce(root, a, p);
       },
       [](const fs::path& root, platform::DataProtection& p) {
         const model::Announce a = model::get_announce(root, p);
         return std::pair{version_in(a.message, "live-"), a.discord_webhook};
       },
       [](int i) { return versioned_secret("https://discord.test/api/webhooks/", i); }},
  };
}

class SealedPair : public DataRootTest {
 protected:
  platform::FixedKeyProtection protection_{test_key(9)};
};

TEST_F(SealedPair, a_save_killed_at_any_point_leaves_one_versions_pair_and_only_removable_leftovers) {
  constexpr int kRounds = 60;
  for (const PairOwner& owner : owners()) {
    SCOPED_TRACE(owner.name);
    fs::remove_all(imported());
    int next = 1;  // versions only grow, across rounds too
    for (int round = 0; round < kRounds; ++round) {
      int pipe_fds[2];
      ASSERT_EQ(::pipe(pipe_fds), 0);
      const int first = next;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(pipe_fds[0]);
        for (int i = first;; ++i) {
          if (!owner.save(root(), protection_, i)) ::_exit(2);
          if (::write(pipe_fds[1], &i, sizeof i) != sizeof i) ::_exit(3);
        }
      }
      ::close(pipe_fds[1]);
      // Kill after a varying number of completed saves, wherever the next one happens to be.
      int seen = 0, last = first - 1;
      while (seen < 1 + round % 4 && ::read(pipe_fds[0], &last, sizeof last) == sizeof last) ++seen;
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ::close(pipe_fds[0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed: " << WEXITSTATUS(status);
      next = last + 1000;  // the killed save's version may have gone further than the last one reported

      const auto [version, secret] = owner.load(root(), protection_);
      ASSERT_GE(version, last) << "round " << round << ": a completed save was lost";
      EXPECT_EQ(secret, owner.secret_of(version)) << "round " << round << ": version " << version
                                                  << " loaded with another version's secret";
    }
    // Left behind: the layer's temporaries (removed at start-up) and at most the pending secret of the record now
    // in place, which the next save settles.
    remove_stray_temporaries(root());
    for (const fs::path& f : files_below(imported())) {
      const std::string name = f.filename().string();
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
    ASSERT_TRUE(owner.save(root(), protection_, next));
    EXPECT_EQ(owner.load(root(), protection_), std::pair(next, owner.secret_of(next)));
    const std::size_t files = files_below(imported()).size();
    EXPECT_LE(files, 2u) << "a settled save leaves the record and its secret only";
  }
}

TEST_F(SealedPair, the_secret_tied_to_the_record_in_place_wins_and_a_stale_one_is_ignored) {
  const model::SealedPair pair{imported() / "obs.json", imported() / "obs-password.bin"};
  fs::create_directories(imported());
  const std::string record = R"({"host":"new"})";
  write_text(pair.record, record);
  ASSERT_TRUE(write_file_atomic(pair.secret, protection_.protect("old").value()));
  // A save killed after its record was replaced: the tied secret is the one that belongs to it.
  ASSERT_TRUE(write_file_atomic(model::secret_path_for_record(pair, record), protection_.protect("new").value()));
  EXPECT_EQ(model::read_sealed_pair(pair, protection_).secret, "new");
  // An empty tied file means the save removed the secret.
  ASSERT_TRUE(write_file_atomic(model::secret_path_for_record(pair, record), ""));
  EXPECT_EQ(model::read_sealed_pair(pair, protection_).secret, std::nullopt);
  // A save killed before its record was replaced: its tied secret belongs to no record in place.
  fs::remove(model::secret_path_for_record(pair, record));
  ASSERT_TRUE(
      write_file_atomic(model::secret_path_for_record(pair, R"({"host":"never"})"), protection_.protect("x").value()));
  EXPECT_EQ(model::read_sealed_pair(pair, protection_).secret, "old");
  EXPECT_EQ(model::secret_path_for_record(pair, record).parent_path(), imported());
  EXPECT_TRUE(model::secret_path_for_record(pair, record).filename().string().starts_with("obs-password."));
}

}  // namespace
}  // namespace gc::model_test
