/*
 * Runs OBS Studio on a throwaway home directory, inside a network namespace the process has
 * entered beforehand. prepare refuses to go on until enter_private_network has succeeded, then
 * writes the settings files; launch starts the program and wait_until_listening polls its
 * WebSocket port. start chains the three and skips the wait when the WebSocket server is disabled.
 * The port chosen in prepare goes into global.ini and is the one polled later, while the log file
 * named there receives the program's output and feeds the error messages.
 */
#include "peers/real_obs.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace gc::peers {

namespace fs = std::filesystem;

namespace {

// Becomes true once the namespace exists and its loopback interface is up, and is never set back.
// prepare relies on it.
bool g_private_network = false;

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A completed TCP connect is the whole test; the connection is closed at once, without a WebSocket
// handshake.
bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Result<void> enter_private_network() {
  if (g_private_network) return {};
  if (::unshare(CLONE_NEWNET) != 0) {
    if (errno != EPERM) return fail(std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno));
    // Not root: a user namespace of our own gives the right to make a network namespace.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    // The ids had to be read before this call: in a new user namespace without mappings, getuid
    // and getgid return the overflow id.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return fail(std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno));
    // The kernel refuses an unprivileged gid_map until setgroups is denied, so this write precedes
    // it. A map line reads inside id, outside id, count: for uid 1000, "1000 1000 1" keeps that
    // single id unchanged.
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  // A new network namespace starts with loopback down. The child inherits the namespace, so ip
  // acts on this process's interface.
  process::SpawnOptions lo;
  lo.argv = {"ip", "link", "set", "lo", "up"};
  auto child = process::Child::spawn(lo);
  if (!child) return fail("ip link set lo up: " + child.error().message);
  auto status = child->wait();
  if (!status.exited() || status.code != 0) return fail("ip link set lo up failed");
  g_private_network = true;
  return {};
}

bool in_private_network() { return g_private_network; }

// GC_OBS is taken as given, while the fixed paths must be regular files. The error_code overload
// turns a failed lookup into false instead of an exception.
std::optional<std::string> obs_program() {
  if (const char* o = std::getenv("GC_OBS"); o && *o) return std::string(o);
  for (const char* p : {"/usr/bin/obs", "/usr/local/bin/obs"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return std::string(p);
  }
  return std::nullopt;
}

// The zeroed sin_port lets the kernel choose. The socket is closed before returning so that
// another program can bind the number, and nothing reserves it from then on.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

Result<std::unique_ptr<RealObs>> RealObs::prepare(const RealObsOptions& options) {
  if (!in_private_network()) return fail("real OBS runs only inside a private network namespace");
  if (!obs_program()) return fail("OBS Studio is not installed");
  std::unique_ptr<RealObs> obs(new RealObs());
  std::random_device rd;
  // The process id keeps parallel test processes apart, and the random number separates several
  // homes within one process.
  obs->home_ = fs::temp_directory_path() / ("gc-real-obs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  obs->port_ = options.port ? options.port : free_loopback_port();
  const fs::path config = obs->home_ / ".config" / "obs-studio";
  const fs::path profile = config / "basic" / "profiles" / "Test";
  std::error_code ec;
  fs::create_directories(profile, ec);
  fs::create_directories(config / "basic" / "scenes", ec);
  fs::create_directories(obs->recordings_dir(), ec);
  if (ec) return fail("create OBS home: " + ec.message());

  // ProfileDir has to match the profiles/Test directory created above, because basic.ini is
  // written there.
  std::ostringstream global;
  global << "[General]\nFirstRun=true\nEnableAutoUpdates=false\nLastVersion=486539266\n\n"
         << "[Basic]\nProfile=Test\nProfileDir=Test\nSceneCollection=Test\nSceneCollectionFile=Test\n\n"
         << "[BasicWindow]\nVerticalVolControl=false\n\n"
         << "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=" << (options.websocket_enabled ? "true" : "false")
         << "\nServerPort=" << obs->port_ << "\nAlertsEnabled=false\n"
         << "AuthRequired=" << (options.password ? "true" : "false") << "\n"
         << "ServerPassword=" << options.password.value_or("") << "\n";
  std::ostringstream basic;
  basic << "[General]\nName=Test\n\n"
        << "[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\nFPSType=1\nFPSInt=10\n\n"
        << "[Output]\nMode=Simple\n\n"
        << "[SimpleOutput]\nFilePath=" << obs->recordings_dir().string()
        << "\nRecFormat=mkv\nRecQuality=Stream\nRecEncoder=x264\nStreamEncoder=x264\nVBitrate=200\n"
        << "RecRB=true\nRecRBTime=5\nRecRBSize=64\n\n"
        << "[Audio]\nSampleRate=48000\nChannelSetup=Mono\n";
  if (!write_file(config / "global.ini", global.str()) || !write_file(profile / "basic.ini", basic.str()))
    return fail("write the OBS settings");
  obs->log_file_ = obs->home_ / "obs.log";
  return obs;
}

Result<void> RealObs::launch() {
  process::SpawnOptions spawn;
  // Relies on prepare having found the program: the optional is dereferenced directly, so GC_OBS
  // or the installed file must still be there.
  std::vector<std::string> obs_argv = {*obs_program(), "--multi", "--disable-updater", "--disable-shutdown-check",
                                       "--disable-missing-files-check"};
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    spawn.argv = obs_argv;
  } else {
    // xvfb-run supplies a virtual display, and -a lets it pick a free server number so that
    // parallel runs do not collide.
    spawn.argv = {"xvfb-run", "-a", "-s", "-screen 0 640x480x24 -nolisten tcp"};
    spawn.argv.insert(spawn.argv.end(), obs_argv.begin(), obs_argv.end());
  }
  spawn.cwd = home_;
  spawn.env_set = {{"HOME", home_.string()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"QT_QPA_PLATFORM", "xcb"}};
  // XDG_CONFIG_HOME takes precedence over HOME/.config, so an inherited value would lead OBS past
  // the settings prepare wrote.
  spawn.env_unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};
  // OBS writes a lot; into a file (sh with the command line as its arguments), not into pipes nobody reads.
  spawn.argv.insert(spawn.argv.begin(), {"sh", "-c", "exec \"$@\" >\"$GC_OBS_LOG\" 2>&1", "sh"});
  // Passing the path through the environment spares the shell line any quoting of it. The last
  // "sh" above fills $0, which leaves "$@" as the program and its arguments.
  spawn.env_set.emplace_back("GC_OBS_LOG", log_file_.string());
  spawn.stdout_mode = process::Stdio::Null;
  spawn.stderr_mode = process::Stdio::Null;
  auto child = process::Child::spawn(spawn);
  if (!child) return fail("start OBS: " + child.error().message);
  child_.emplace(std::move(*child));
  return {};
}

Result<void> RealObs::wait_until_listening(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_accepts(port_)) return {};
    // An ended process stops the wait here, with its log, instead of using up the whole timeout.
    if (!running()) return fail("OBS ended before its WebSocket server listened:\n" + log_tail());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fail("OBS did not listen on its WebSocket port in time:\n" + log_tail());
}

Result<std::unique_ptr<RealObs>> RealObs::start(const RealObsOptions& options) {
  auto obs = GC_TRY(prepare(options));
  // A failure here or below destroys obs, which kills the child and deletes the home. The log file
  // goes with it, which is why the wait's errors carry the log text.
  GC_TRY_VOID(obs->launch());
  if (options.websocket_enabled) GC_TRY_VOID(obs->wait_until_listening(options.start_timeout));
  return obs;
}

// False before launch and after stop, when child_ is empty; otherwise try_wait has no status to
// give while the process lives.
bool RealObs::running() { return child_ && !child_->try_wait(); }

std::string RealObs::log_tail() const {
  std::ifstream in(log_file_);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  std::string out;
  // With 100 lines i starts at 60, with 40 or fewer at 0. The comparison comes first because the
  // unsigned subtraction would wrap below zero.
  for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

void RealObs::stop() {
  if (child_) {
    child_->kill_and_wait();
    child_.reset();
  }
}

RealObs::~RealObs() {
  // OBS must be gone before its home is removed, or it could write new files during the deletion.
  // The error_code keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ec;
  if (!home_.empty()) fs::remove_all(home_, ec);
}

}  // namespace gc::peers
