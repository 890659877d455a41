/*
 * Starts programs with posix_spawn, carries their standard streams over pipes, and ends and reaps
 * them. spawn() fills a ChildState that the returned Child owns; unless release() gives the
 * process up, destroying the Child kills its process group and waits. A registry of borrowed
 * ChildState pointers lets end_all_children() reach the children that have no session of their
 * own. Each stream has its own lock, so a blocked read or write does not hold up kill(), which
 * needs only the reap lock.
 */
#include "platform/process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

extern char** environ;

namespace gc::process {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::string errno_text(int err) { return std::strerror(err); }

ExitStatus decode_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

}  // namespace

std::optional<std::string> LineReader::next_line() {
  for (;;) {
    auto nl = buf_.find('\n');
    // With max_line_ 4, "abcdef\n" has its newline at 6, too far, so the branch below hands out
    // "abcd" first; then "ef\n" ends in time and gives "ef".
    if (nl != std::string::npos && nl <= max_line_) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buf_.size() >= max_line_ || (eof_ && !buf_.empty())) {
      std::size_t take = std::min(buf_.size(), max_line_);
      std::string line = buf_.substr(0, take);
      buf_.erase(0, take);
      return line;
    }
    if (eof_ || fd_ < 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error counts as the end of the stream too. The loop goes round once more so that an
    // unfinished last line still in the buffer is returned before nullopt.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

namespace detail {

struct ChildState {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::optional<LineReader> out_reader;
  std::optional<LineReader> err_reader;
  std::mutex out_m, err_m, in_m;

  // Guards `reaped` and `status`; the group is only signalled while the child is unreaped, so its id cannot have
  // been reused.
  std::mutex reap_m;
  bool reaped = false;
  ExitStatus status;

  // Closes the pipes but neither kills nor reaps; release() relies on that to leave the process
  // running.
  ~ChildState() {
    close_fd(in_fd);
    close_fd(out_fd);
    close_fd(err_fd);
  }

  // Caller holds reap_m.
  void reap_locked(bool block) {
    if (reaped) return;
    int st = 0;
    for (;;) {
      pid_t r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
      if (r == pid) {
        status = decode_status(st);
        reaped = true;
        return;
      }
      if (r == 0) return;  // still running
      if (errno == EINTR) continue;
      reaped = true;  // ECHILD: someone else reaped it (or SIGCHLD is ignored); nothing more to wait for
      return;
    }
  }

  // Caller holds reap_m. The negative id addresses the whole group: for pid 4321, kill(-4321) also
  // reaches what the child started in that group. It works because spawn() makes each child a
  // group or session leader, and sets `pid` before a Child exists.
  void kill_locked() {
    if (!reaped) ::kill(-pid, SIGKILL);
  }
};

}  // namespace detail

using State = detail::ChildState;

namespace {

// Live children, for ending them all at exit. Lock order: registry, then a child's reap lock.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// The pointers are borrowed, so a state must be erased here before it is freed, as ~Child() and
// release() do.
std::set<State*>& registry() {
  static std::set<State*> r;
  return r;
}

}  // namespace

Result<Child> Child::spawn(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail("no program given");
  for (const auto& a : options.argv)
    if (a.find('\0') != std::string::npos) return fail("argument holds a NUL byte");
  // A name holding "=" would shift the split: "A=B" set to "c" would reach the child as A with the
  // value "B=c". The view is given its length because the NUL would otherwise end it.
  for (const auto& [k, v] : options.env_set)
    if (k.empty() || k.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        v.find('\0') != std::string::npos)
      return fail("bad environment entry");

  const std::string& program = options.argv[0];
  auto state = std::make_unique<State>();

  // -1 marks an end that is not open, and close_fd() puts it back, so close_all() can run after
  // some ends have been closed.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Close-on-exec keeps a program started meanwhile by another thread from inheriting these ends;
  // a stray copy of a write end would hold back end-of-file. The duplicates made by dup2 in the
  // child do not carry the flag.
  if ((options.stdin_mode == Stdio::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (options.stdout_mode == Stdio::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.stderr_mode == Stdio::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    int err = errno;
    close_all();
    return fail("could not start " + program + ": " + errno_text(err));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A mode other than Pipe or Null adds no action, so the child inherits that stream. Actions run
  // in the order they are added: the dup2 calls must come before the closing of descriptors from 3
  // up.
  auto wire = [&](Stdio mode, int target, int child_end) {
    if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&fa, child_end, target);
    else if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
  };
  wire(options.stdin_mode, 0, in_pipe[0]);
  wire(options.stdout_mode, 1, out_pipe[1]);
  wire(options.stderr_mode, 2, err_pipe[1]);
  // Nothing past the standard streams reaches the child, also not the descriptors that libraries open without
  // close-on-exec (sockets): a child that outlives glowcast holds neither its port nor its data folder's lock.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::string cwd = options.cwd ? options.cwd->string() : std::string();
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group (F4), or own session for a program that outlives us; signal mask and dispositions back to
  // defaults, whatever this process blocks or ignores.
  if (!options.own_session) posix_spawnattr_setpgroup(&attr, 0);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, static_cast<short>((options.own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                                     POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Built in layers: our environment, then removals, then additions, so a name in both env_unset
  // and env_set ends up set. Entries split at the first "=": "A=b=c" is A with "b=c".
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& k : options.env_unset) env.erase(k);
  for (const auto& [k, v] : options.env_set) env[k] = v;
  std::vector<std::string> env_lines;
  env_lines.reserve(env.size());
  for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);
  // Pointers are taken only once env_lines is complete, since a growing vector could move its
  // strings.
  std::vector<char*> envp;
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc;
  {
    // Hold the registry while the child comes to life so end_all_children() cannot miss it.
    std::lock_guard lock(registry_mutex());
    bool search_path = program.find('/') == std::string::npos;
    rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data())
                     : ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    if (rc == 0) {
      state->pid = pid;
      if (!options.own_session) registry().insert(state.get());
    }
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);

  // The child's ends belong to the child now.
  close_fd(in_pipe[0]);
  // While we held a copy of a write end, reading the other end would never reach end-of-file, even
  // after the child is gone.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_all();
    return fail("could not start " + program + ": " + errno_text(rc));
  }
  state->in_fd = in_pipe[1];
  state->out_fd = out_pipe[0];
  state->err_fd = err_pipe[0];
  if (state->out_fd >= 0) state->out_reader.emplace(state->out_fd);
  if (state->err_fd >= 0) state->err_reader.emplace(state->err_fd);
  return Child(std::move(state));
}

Result<CapturedRun> Child::run_to_end(SpawnOptions options) {
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  Child child = GC_TRY(spawn(options));
  CapturedRun run;
  State& s = *child.state_;
  // Both pipes are watched together: reading one to its end first could hang forever once the
  // child fills the other and blocks. poll() skips an entry whose descriptor is -1, which is how a
  // finished stream drops out.
  pollfd fds[2] = {{s.out_fd, POLLIN, 0}, {s.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(n));
    }
  }
  run.status = child.wait();
  return run;
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // `old` takes the present child and ends it at the close of this block, so assigning over a
    // running child kills it and waits for it.
    Child old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  {
    // Unregistered first, so end_all_children() cannot reach a state about to be freed. This lock
    // is let go before the reap lock is taken, in keeping with the lock order.
    std::lock_guard lock(registry_mutex());
    registry().erase(state_.get());
  }
  std::lock_guard lock(state_->reap_m);
  state_->kill_locked();
  state_->reap_locked(true);
}

pid_t Child::pid() const { return state_ ? state_->pid : -1; }

// The process runs on, but our pipe ends close with the state, so a child reading piped input sees
// end-of-file. Reaping the returned pid is up to the caller.
pid_t Child::release() {
  if (!state_) return -1;
  {
    std::lock_guard lock(registry_mutex());
    registry().erase(state_.get());
  }
  const pid_t pid = state_->pid;
  state_.reset();
  return pid;
}

// Undoes the wording of spawn(), so the two must change together: "could not start foo: No such
// file or directory" gives "No such file or directory". Other messages, such as "no program
// given", come back whole.
std::string start_failure_reason(const Error& error, std::string_view program) {
  const std::string prefix = "could not start " + std::string(program) + ": ";
  return error.message.starts_with(prefix) ? error.message.substr(prefix.size()) : error.message;
}

std::optional<std::string> Child::read_stdout_line() {
  if (!state_ || !state_->out_reader) return std::nullopt;
  std::lock_guard lock(state_->out_m);
  return state_->out_reader->next_line();
}

std::optional<std::string> Child::read_stderr_line() {
  if (!state_ || !state_->err_reader) return std::nullopt;
  std::lock_guard lock(state_->err_m);
  return state_->err_reader->next_line();
}

// A pipe may take only part of the bytes, hence the loop; on an error the earlier part has already
// been delivered. A child that closed its input shows up as an error only if this process ignores
// or blocks SIGPIPE, whose default action ends it.
Result<void> Child::write_stdin(std::string_view bytes) {
  if (!state_) return fail("no child process");
  std::lock_guard lock(state_->in_m);
  if (state_->in_fd < 0) return fail("the child's input is not open");
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->in_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write to child: " + errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void Child::close_stdin() {
  if (!state_) return;
  std::lock_guard lock(state_->in_m);
  close_fd(state_->in_fd);
}

std::optional<ExitStatus> Child::try_wait() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->reap_m);
  state_->reap_locked(false);
  if (!state_->reaped) return std::nullopt;
  return state_->status;
}

ExitStatus Child::wait() {
  if (!state_) return {};
  {
    // Once reaped, the pid may belong to another process, so the stored status is returned without
    // asking the system again.
    std::lock_guard lock(state_->reap_m);
    if (state_->reaped) return state_->status;
  }
  // Wait without reaping (and without the lock, so kill() stays possible meanwhile), then reap under the lock.
  siginfo_t info{};
  // WNOWAIT leaves the ended child as a zombie, which keeps its pid reserved until the lock is
  // held. If another thread reaps it in between, reap_locked() returns at once and the status
  // stored by that thread is used.
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(state_->reap_m);
  state_->reap_locked(true);
  return state_->status;
}

void Child::kill() {
  if (!state_) return;
  std::lock_guard lock(state_->reap_m);
  state_->kill_locked();
}

ExitStatus Child::kill_and_wait() {
  kill();
  return wait();
}

// Everything is killed before anything is waited for, so the children end side by side. The
// registry lock is held throughout, keeping spawn() from adding one. The states stay with their
// Child objects, whose destructors later find them reaped and do nothing more.
void end_all_children() {
  std::lock_guard lock(registry_mutex());
  for (State* s : registry()) {
    std::lock_guard reap(s->reap_m);
    s->kill_locked();
  }
  for (State* s : registry()) {
    std::lock_guard reap(s->reap_m);
    s->reap_locked(true);
  }
  registry().clear();
}

// Counts registered children not yet reaped, so one that has exited but has not been waited for
// still counts, and one with its own session does not.
std::size_t live_child_count() {
  std::lock_guard lock(registry_mutex());
  std::size_t n = 0;
  for (State* s : registry()) {
    std::lock_guard reap(s->reap_m);
    if (!s->reaped) ++n;
  }
  return n;
}

}  // namespace gc::process
