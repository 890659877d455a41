#pragma once
// Child processes and a private D-Bus session with a Secret Service for the protection tests.
// Every use of libsecret happens in a forked child, so each scenario starts with fresh GLib and D-Bus state and
// the test process itself never connects to a bus.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace gc::protect_test {

// Runs `body` in a forked child with the given environment changes; returns its exit code (-1 when it died).
inline int run_in_child(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                        const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (auto& [name, value] : env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
};

// Starts `argv` with `env` (NAME=value strings) and pipes for its standard input and output.
inline Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Spawned s;
  const int rc = posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("could not start " + argv[0]);
  }
  s.stdin_fd = in[1];
  s.stdout_fd = out[0];
  return s;
}

inline void stop(Spawned& s) {
  if (s.stdin_fd >= 0) ::close(s.stdin_fd);
  if (s.stdout_fd >= 0) ::close(s.stdout_fd);
  if (s.pid > 0) {
    ::kill(s.pid, SIGTERM);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
  }
  s = Spawned{};
}

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A private session bus (no service activation) with gnome-keyring's Secret Service on it, all state inside
// `home`. With `unlocked` the login collection is created and unlocked; without it there is no collection to
// store into and no prompter to make one, so the service refuses to keep anything.
class PrivateSecretService {
 public:
  PrivateSecretService(const std::filesystem::path& home, bool unlocked) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    const fs::path config = home / "bus.conf";
    bus_address_ = "unix:path=" + (home / "bus").string();
    {
      FILE* f = std::fopen(config.c_str(), "w");
      if (!f) throw std::runtime_error("could not write bus config");
      std::fprintf(f,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>%s</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                   bus_address_.c_str());
      std::fclose(f);
    }
    env_ = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "PATH=/usr/bin:/bin"};
    bus_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, env_);
    // The address line means the bus is listening.
    char c;
    while (::read(bus_.stdout_fd, &c, 1) == 1 && c != '\n') {
    }
    std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlocked) args.push_back("--unlock");
    keyring_ = spawn(args, env_);
    if (unlocked) {
      const std::string password = "test-password";
      if (::write(keyring_.stdin_fd, password.data(), password.size()) < 0) throw std::runtime_error("write failed");
    }
    ::close(keyring_.stdin_fd);
    keyring_.stdin_fd = -1;
    wait_for_service();
  }
  ~PrivateSecretService() {
    stop(keyring_);
    stop(bus_);
  }
  const std::string& bus_address() const { return bus_address_; }

 private:
  // Polls the bus until the Secret Service name has an owner (bounded by attempts, not by a clock race).
  void wait_for_service() {
    for (int attempt = 0; attempt < 400; ++attempt) {
      Spawned probe = spawn({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                            env_);
      ::close(probe.stdin_fd);
      std::string reply;
      char buffer[256];
      ssize_t n;
      while ((n = ::read(probe.stdout_fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
      ::close(probe.stdout_fd);
      int status = 0;
      ::waitpid(probe.pid, &status, 0);
      if (reply.find("boolean true") != std::string::npos) return;
      ::usleep(50 * 1000);
    }
    throw std::runtime_error("the Secret Service did not come up");
  }

  std::string bus_address_;
  std::vector<std::string> env_;
  Spawned bus_, keyring_;
};

}  // namespace gc::protect_test
