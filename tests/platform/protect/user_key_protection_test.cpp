/*
 * Checks how UserKeyProtection picks a key from an ordered list of stores, first over scripted
 * stores in memory, then over real key files. Protecting uses the first key found, or makes one
 * and offers it to the stores in turn; unprotecting can fall back to a later store's key but
 * creates none. The protection owns its stores, so the tests keep a shared FakeStoreState to
 * script them and to count calls.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "platform/protect/key_store.hpp"
#include "protect_test_support.hpp"

namespace fs = std::filesystem;
using gc::platform::DataKey;
using gc::platform::FileKeyStore;
using gc::platform::KeyStore;
using gc::platform::UserKeyProtection;

namespace {

// Different fills give different keys, so a test can tell which key sealed something by opening it
// with key_of(n).
DataKey key_of(uint8_t fill) {
  DataKey k{};
  k.fill(fill);
  return k;
}

// A key store with a scripted state, shared with the test so it can look inside after the protection used it.
struct FakeStoreState {
  std::optional<DataKey> key;
  // When false, load still succeeds but finds no key, and only keep fails. That lets the
  // protection move on to the next store.
  bool reachable = true;
  // Makes load fail outright, and is checked before reachable. An absent key may be replaced by a
  // new one, a damaged key may not.
  bool damaged = false;
  int loads = 0, keeps = 0;
};

class FakeStore final : public KeyStore {
 public:
  explicit FakeStore(std::shared_ptr<FakeStoreState> state) : state_(std::move(state)) {}
  gc::Result<std::optional<DataKey>> load() override {
    ++state_->loads;
    if (state_->damaged) return gc::fail("damaged key");
    // Hides a key that is set, so the store looks empty rather than broken.
    if (!state_->reachable) return std::optional<DataKey>{};
    return state_->key;
  }
  gc::Result<DataKey> keep(const DataKey& key) override {
    // Counted before the reachability check, so refused attempts show up in the tests as well.
    ++state_->keeps;
    if (!state_->reachable) return gc::fail("store unreachable");
    state_->key = key;
    return key;
  }

 private:
  std::shared_ptr<FakeStoreState> state_;
};

// The order of the states is the order of preference. Each call builds a protection that has not
// looked up a key yet, so a second call over the same states plays the next run of the program.
std::unique_ptr<UserKeyProtection> protection_over(const std::vector<std::shared_ptr<FakeStoreState>>& states) {
  std::vector<std::unique_ptr<KeyStore>> stores;
  for (auto& s : states) stores.push_back(std::make_unique<FakeStore>(s));
  return std::make_unique<UserKeyProtection>(std::move(stores));
}

TEST(UserKeyProtection, protects_with_the_first_store_that_holds_a_key) {
  auto secret_service = std::make_shared<FakeStoreState>();
  auto file = std::make_shared<FakeStoreState>();
  secret_service->key = key_of(1);
  file->key = key_of(2);
  auto protection = protection_over({secret_service, file});
  const std::string sealed = *protection->protect("token");
  // Opening with the bare key shows whose key was used, which a round trip through the protection
  // would not reveal.
  EXPECT_TRUE(gc::platform::open_with_key(key_of(1), sealed));
  EXPECT_EQ(secret_service->keeps + file->keeps, 0);
}

TEST(UserKeyProtection, new_key_goes_to_the_first_store_that_accepts_it) {
  struct Case {
    const char* what;
    bool secret_service_reachable;
    bool key_in_secret_service;
  };
  for (const Case& c : std::vector<Case>{{"secret service up", true, true}, {"secret service away", false, false}}) {
    SCOPED_TRACE(c.what);
    auto secret_service = std::make_shared<FakeStoreState>();
    auto file = std::make_shared<FakeStoreState>();
    secret_service->reachable = c.secret_service_reachable;
    auto protection = protection_over({secret_service, file});
    const std::string sealed = *protection->protect("token");
    EXPECT_EQ(secret_service->key.has_value(), c.key_in_secret_service);
    EXPECT_EQ(file->key.has_value(), !c.key_in_secret_service);
    EXPECT_EQ(*protection->unprotect(sealed), "token");
    // The key is looked up once and then cached.
    (void)protection->protect("again");
    // One load covers protect, unprotect and protect again, also in the case where the store was
    // away and that load found nothing.
    EXPECT_EQ(secret_service->loads, 1);
  }
}

TEST(UserKeyProtection, data_protected_while_the_secret_service_was_away_still_opens_when_it_is_back) {
  auto secret_service = std::make_shared<FakeStoreState>();
  auto file = std::make_shared<FakeStoreState>();
  secret_service->reachable = false;
  // This protection is a temporary that dies with the statement, so its key survives only in the
  // file's state.
  const std::string sealed_with_file_key = *protection_over({secret_service, file})->protect("webhook");
  // Next run: the service is back and has a key of its own.
  secret_service->reachable = true;
  secret_service->key = key_of(9);
  auto next_run = protection_over({secret_service, file});
  // The service's key 9 cannot open this, so the file's key has to be tried too. New data is
  // nevertheless sealed with key 9, as the next check shows.
  EXPECT_EQ(*next_run->unprotect(sealed_with_file_key), "webhook");
  EXPECT_TRUE(gc::platform::open_with_key(key_of(9), *next_run->protect("new")));
}

TEST(UserKeyProtection, unprotect_never_makes_a_key_and_a_damaged_store_is_never_replaced) {
  auto empty = std::make_shared<FakeStoreState>();
  auto protection = protection_over({empty});
  auto opened = protection->unprotect("GCP1anything-at-all-long-enough");
  ASSERT_FALSE(opened);
  // A newly made key could not open data that already exists, so keeping one here would gain
  // nothing.
  EXPECT_EQ(empty->keeps, 0);

  auto damaged = std::make_shared<FakeStoreState>();
  damaged->damaged = true;
  auto over_damaged = protection_over({damaged});
  auto sealed = over_damaged->protect("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message, "damaged key");
  // Storing a new key over a damaged one would end any chance of recovering the data sealed under
  // the old key.
  EXPECT_EQ(damaged->keeps, 0);
}

TEST(UserKeyProtection, no_store_accepting_a_key_is_an_error) {
  auto a = std::make_shared<FakeStoreState>(), b = std::make_shared<FakeStoreState>();
  // Both stores load as empty, so a key is made and offered, and both refuse it. The error then
  // carries a store's own reason after the colon.
  a->reachable = b->reachable = false;
  auto sealed = protection_over({a, b})->protect("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message, "could not keep the data protection key: store unreachable");
}

class FileKeyStoreTest : public ::testing::Test {
 protected:
  gc::test::TempDir dir_{"gc-protect"};
  // Must stay below dir_: members are initialised in the order they are declared, and this one
  // uses the folder's path.
  fs::path key_file_ = gc::platform::protect_key_file(dir_.path());

  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type but keeps the setuid, setgid and sticky bits, so comparing with 0600
    // also shows that those are unset.
    return st.st_mode & 07777;
  }
};

TEST_F(FileKeyStoreTest, key_file_is_made_0600_under_the_data_root_and_read_by_the_next_run) {
  EXPECT_EQ(key_file_, dir_ / "imported" / "protect-key.bin");
  // With a umask of 0 nothing is masked out, so 0600 has to come from the store itself. The umask
  // belongs to the whole process and is therefore put back before the checks.
  const mode_t old_umask = ::umask(0);
  std::string sealed;
  {
    std::vector<std::unique_ptr<KeyStore>> stores;
    stores.push_back(std::make_unique<FileKeyStore>(key_file_));
    sealed = *UserKeyProtection(std::move(stores)).protect("password");
  }
  ::umask(old_umask);
  EXPECT_EQ(mode_of(key_file_), 0600u);
  EXPECT_EQ(fs::file_size(key_file_), 32u);
  // A new store and a new protection hold no key in memory, so opening the data proves that the
  // key was read from the file.
  std::vector<std::unique_ptr<KeyStore>> stores;
  stores.push_back(std::make_unique<FileKeyStore>(key_file_));
  EXPECT_EQ(*UserKeyProtection(std::move(stores)).unprotect(sealed), "password");
}

TEST_F(FileKeyStoreTest, first_key_kept_wins_and_a_damaged_file_is_left_alone) {
  FileKeyStore first(key_file_), second(key_file_);
  EXPECT_EQ(*first.keep(key_of(1)), key_of(1));
  // keep returns the key that is really stored, here the first one and not the one passed in. A
  // caller has to seal with the returned key, or the next run could not open its data.
  EXPECT_EQ(*second.keep(key_of(2)), key_of(1));
  EXPECT_EQ(**second.load(), key_of(1));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(key_file_.parent_path())) names.push_back(e.path().filename().string());
  // Also shows that neither keep left a temporary file beside the key.
  EXPECT_EQ(names, std::vector<std::string>{"protect-key.bin"});

  ASSERT_TRUE(gc::write_file_atomic(key_file_, "short"));
  auto loaded = first.load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("damaged"), std::string::npos);
  // keep refuses as well, instead of treating the unusable file as a free place.
  EXPECT_FALSE(first.keep(key_of(3)));
  EXPECT_EQ(*gc::read_file(key_file_), "short");
}

TEST_F(FileKeyStoreTest, protected_file_is_0600_and_holds_no_clear_text) {
  gc::platform::FixedKeyProtection protection(key_of(4));
  const fs::path file = dir_ / "obs-password.bin";
  const mode_t old_umask = ::umask(0);
  ASSERT_TRUE(gc::write_file_atomic(file, "old clear text"));  // written earlier, world-readable
  auto written = gc::platform::write_protected_file(protection, file, "s3cret-pass");
  ::umask(old_umask);
  ASSERT_TRUE(written);
  // Replacing the file must not carry over the wider mode of the one written before it.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(gc::read_file(file)->find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(*gc::platform::read_protected_file(protection, file), "s3cret-pass");
  // A file that is not there is reported as an error, not as an empty secret.
  EXPECT_FALSE(gc::platform::read_protected_file(protection, dir_ / "missing.bin"));
}

}  // namespace
