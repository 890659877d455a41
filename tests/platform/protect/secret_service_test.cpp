// The Linux layer against a real Secret Service (gnome-keyring on a private bus), a bus that never answers and no
// bus at all. Each scenario runs in a forked child: libsecret and GDBus keep process-wide state.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "platform/protect/key_store.hpp"
#include "protect_test_support.hpp"

namespace fs = std::filesystem;
using gc::protect_test::run_in_child;
using gc::test::TempDir;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

namespace {

// Protects `plain` into `out` with the user layer; exit code 0 on success.
int protect_to(const fs::path& key_file, const fs::path& out, const std::string& plain,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto protection = gc::platform::make_user_data_protection(key_file, timeout);
  auto sealed = protection->protect(plain);
  if (!sealed) return 10;
  return gc::write_file_atomic(out, *sealed) ? 0 : 11;
}

// Unprotects `in` and compares with `expected`; exit code 0 when they match.
int unprotect_from(const fs::path& key_file, const fs::path& in, const std::string& expected) {
  auto protection = gc::platform::make_user_data_protection(key_file);
  auto opened = protection->unprotect(*gc::read_file(in));
  if (!opened) return 20;
  return *opened == expected ? 0 : 21;
}

Env bus_env(const std::string& address, const fs::path& home) {
  return {{"DBUS_SESSION_BUS_ADDRESS", address},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"HOME", home.string()},
          {"DISPLAY", std::nullopt}};
}

TEST(SecretService, without_a_session_bus_the_key_file_is_used_and_no_bus_is_started) {
  TempDir dir{"gc-protect"};
  const fs::path key_file = dir / "imported" / "protect-key.bin";
  const Env no_bus = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                      {"XDG_RUNTIME_DIR", std::nullopt},
                      {"DISPLAY", ":99"}};  // would allow an X11 autolaunch if one were attempted
  EXPECT_EQ(run_in_child(no_bus, [&] { return protect_to(key_file, dir / "p.bin", "tok"); }), 0);
  EXPECT_TRUE(fs::exists(key_file));
  EXPECT_EQ(run_in_child(no_bus, [&] { return unprotect_from(key_file, dir / "p.bin", "tok"); }), 0);
}

TEST(SecretService, a_bus_that_never_answers_falls_back_to_the_key_file_instead_of_hanging) {
  TempDir dir{"gc-protect"};
  fs::create_directories(dir / "run");
  // Accepts connections (the kernel does, from the backlog) and never says a word.
  const fs::path socket_path = dir / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  const fs::path key_file = dir / "imported" / "protect-key.bin";
  const auto started = std::chrono::steady_clock::now();
  const int code = run_in_child(bus_env("unix:path=" + socket_path.string(), dir.path()), [&] {
    return protect_to(key_file, dir / "p.bin", "tok", std::chrono::milliseconds(300));
  });
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(listener);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::exists(key_file));
  // Generous: the point is that D-Bus's own 25-second waits are not what ends the call.
  EXPECT_LT(took, std::chrono::seconds(15));
}

class RealSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
      if (!gc::protect_test::on_path(program)) GTEST_SKIP() << program << " is not installed";
  }
  TempDir dir_{"gc-protect"};
  fs::path home_ = dir_ / "home";
  fs::path key_file_ = dir_ / "root" / "imported" / "protect-key.bin";
};

TEST_F(RealSecretService, key_is_kept_in_the_unlocked_keyring_and_no_key_file_is_written) {
  gc::protect_test::PrivateSecretService service(home_, /*unlocked=*/true);
  const Env env = bus_env(service.bus_address(), home_);
  ASSERT_EQ(run_in_child(env, [&] { return protect_to(key_file_, dir_ / "p.bin", "youtube token"); }), 0);
  EXPECT_FALSE(fs::exists(key_file_));
  // Another process of the same user opens it with the key from the keyring.
  EXPECT_EQ(run_in_child(env, [&] { return unprotect_from(key_file_, dir_ / "p.bin", "youtube token"); }), 0);
  // Without the keyring's key the data does not open (nothing was left on disk to open it with).
  const Env no_bus = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
  EXPECT_EQ(run_in_child(no_bus, [&] { return unprotect_from(key_file_, dir_ / "p.bin", "youtube token"); }), 20);
}

TEST_F(RealSecretService, a_keyring_that_refuses_to_store_leaves_the_key_in_the_key_file) {
  gc::protect_test::PrivateSecretService service(home_, /*unlocked=*/false);
  const Env env = bus_env(service.bus_address(), home_);
  ASSERT_EQ(run_in_child(env, [&] { return protect_to(key_file_, dir_ / "p.bin", "webhook"); }), 0);
  EXPECT_TRUE(fs::exists(key_file_));
  EXPECT_EQ(run_in_child(env, [&] { return unprotect_from(key_file_, dir_ / "p.bin", "webhook"); }), 0);
}

}  // namespace
