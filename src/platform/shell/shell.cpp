/*
 * Runs the application's windows and carries calls and events between the pages and the program.
 * The builder gathers the hooks and picks a backend; run() opens the configured windows, calls the
 * setup hook, drains the queue, enters the backend's loop, and ends with the exit hook and the
 * backend's shutdown. Page calls come in through Host, which checks permission before a built-in
 * operation or the command handler sees them. Work from other threads is posted to Host's queue
 * and runs on the main thread, so the page and window maps have no lock.
 */
#include "platform/shell/shell.hpp"

#include <cstdlib>
#include <future>
#include <map>

#include "platform/shell/backend.hpp"
#include "platform/shell/builtin_operations.hpp"
#include "platform/shell/event_name.hpp"
#include "platform/shell/main_queue.hpp"

namespace gc::platform::shell {

// The shell's state that backends reach through BackendHost. Main thread only, except the queue.
class Shell::Host final : public BackendHost {
 public:
  explicit Host(Shell& shell) : shell_(shell), queue_(std::make_shared<MainQueue>([this] { wake(); })) {}

  const AppContext& context() const override { return shell_.context_; }

  PageId page_opened(std::string window_label, PageOrigin origin) override {
    // Ids count up and a closed page's id is not handed out again, so a late call from that page
    // cannot be taken for a newer page's.
    PageId id = next_page_++;
    pages_.emplace(id, PageState{std::move(window_label), std::move(origin), {}});
    return id;
  }

  void page_closed(PageId page) override { pages_.erase(page); }

  void window_closed(std::string_view label) override {
    // The window's pages go first, and their listeners with them. Erasing returns the next
    // iterator, so the walk stays valid.
    for (auto it = pages_.begin(); it != pages_.end();)
      it = it->second.window == label ? pages_.erase(it) : std::next(it);
    windows_.erase(std::string(label));
    // Closing the last window ends a running loop; before the loop runs it does not mark the shell
    // as stopped.
    if (windows_.empty() && running_) stop();
  }

  void page_call(PageId page, std::string name, json::Value args, Reply reply) override {
    auto it = pages_.find(page);
    // A page that has already closed gets the same refusal as a forbidden call, and nothing runs
    // for it.
    if (it == pages_.end()) return reply.reject(not_allowed_text(name));
    PageState& p = it->second;
    // The window's label also stands for the webview's, so a grant for either label matches the
    // same page.
    CallSite site{p.window, p.window, p.origin};
    if (auto allowed = shell_.context_.authority.check(name, site); !allowed)
      return reply.reject(allowed.error().message);
    if (args.is_null()) args = json::Value::object();

    if (is_operation_key(name)) {
      BuiltinCall call{name, args, p.window, p.listeners, shell_.context_, window_config(p.window)};
      if (!run_builtin(call, reply)) reply.reject(not_found_text(name));
      return;
    }
    if (!shell_.handler_) return reply.reject(not_found_text(name));
    // The handler receives the reply itself, so this copy is kept for the failure paths. Both
    // share one state: if the handler answered before it threw, the rejection here is dropped.
    Reply own = reply;
    bool handled = false;
    try {
      handled = shell_.handler_(Invocation{name, std::move(args), p.window, &shell_, std::move(reply)});
    } catch (const std::exception& e) {
      own.reject("command " + name + " failed: " + e.what());
      return;
    } catch (...) {
      own.reject("command " + name + " failed");
      return;
    }
    if (!handled) own.reject(not_found_text(name));
  }

  void run_pending() override { queue_->run_pending(); }
  void request_quit() override {
    post([this] { stop(); });
  }
  void post(std::function<void()> task) override { queue_->post(std::move(task)); }
  std::function<void(std::function<void()>)> poster() override {
    // Holds the queue, not the shell: once the shell is gone the queue is closed and posts are dropped.
    return [q = queue_](std::function<void()> task) { q->post(std::move(task)); };
  }

  void wake() {
    if (shell_.backend_) shell_.backend_->wake();
  }

  // Main thread: hands the event to every page listening for it.
  void deliver(const std::string& name, const std::string& payload) {
    for (auto& [id, page] : pages_) {
      auto l = page.listeners.find(name);
      if (l == page.listeners.end() || l->second.empty()) continue;
      // A page that cannot be reached loses the event; the producer has already moved on.
      (void)shell_.backend_->deliver_event(id, EventDelivery{name, l->second, payload});
    }
  }

  Result<WindowOpened> open(const ShellWindowConfig& w) {
    if (stopped_) return fail(std::string(kShellStoppedText));
    // An open label is only brought to the front; the new configuration is ignored and the stored
    // one stays.
    if (windows_.contains(w.label)) {
      shell_.backend_->focus_window(w.label);
      return WindowOpened::focused;
    }
    // The label is recorded after creation succeeds, so a failed window can be asked for again and
    // does not count as open.
    GC_TRY_VOID(shell_.backend_->create_window(w));
    windows_.emplace(w.label, w);
    return WindowOpened::created;
  }

  const ShellWindowConfig* window_config(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void stop() {
    // Several quit requests, or a quit along with the last window closing, reach the backend as a
    // single stop.
    if (stopped_) return;
    stopped_ = true;
    if (running_) shell_.backend_->stop_loop();
  }

  MainQueue& queue() { return *queue_; }

  bool running_ = false;
  bool stopped_ = false;

 private:
  struct PageState {
    std::string window;
    PageOrigin origin;
    Listeners listeners;
  };
  Shell& shell_;
  std::shared_ptr<MainQueue> queue_;
  std::map<PageId, PageState> pages_;
  std::map<std::string, ShellWindowConfig, std::less<>> windows_;
  PageId next_page_ = 1;
};

// ---- builder ----

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::on_exit(ExitHook hook) {
  exit_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::backend(BackendKind kind) {
  kind_ = kind;
  return *this;
}
ShellBuilder& ShellBuilder::browser_options(BrowserOptions options) {
  browser_ = std::move(options);
  return *this;
}

namespace {

bool native_forced_by_environment() {
  const char* forced = std::getenv("GLOWCAST_SHELL");
  return forced && std::string_view(forced) == "native";
}

}  // namespace

BackendKind choose_backend() {
  const char* forced = std::getenv("GLOWCAST_SHELL");
  if (forced && std::string_view(forced) == "browser") return BackendKind::browser;
  if (native_forced_by_environment()) return BackendKind::native;
  // A variable set to an empty text counts as unset: DISPLAY="" without WAYLAND_DISPLAY gives the
  // browser, DISPLAY=":0" gives native. Other values of GLOWCAST_SHELL also end up at this test.
  auto set = [](const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") ? BackendKind::native : BackendKind::browser;
}

Result<std::unique_ptr<Shell>> ShellBuilder::build(AppContext context) {
  // A kind set on the builder outranks the environment, which is read for `automatic` alone.
  BackendKind kind = kind_ == BackendKind::automatic ? choose_backend() : kind_;
  if (kind == BackendKind::native) {
    auto native = make_native_backend();
    // Only a failure to make the native backend can lead to the browser fallback; an error from
    // its init in build_with is returned to the caller.
    if (native) return build_with(std::move(context), std::move(*native));
    // Asked for by name (the builder or GLOWCAST_SHELL): its reason ends the run instead of a silent fallback.
    if (kind_ == BackendKind::native || native_forced_by_environment())
      return std::unexpected(native.error());
    std::fprintf(stderr, "glowcast: %s; serving the dashboard to a browser instead\n",
                 native.error().message.c_str());
  }
  auto browser = GC_TRY(make_browser_backend(browser_));
  return build_with(std::move(context), std::move(browser));
}

Result<std::unique_ptr<Shell>> ShellBuilder::build_with(AppContext context, std::unique_ptr<Backend> backend) {
  // The constructor moves the handler and hooks out of this builder, so a second build cannot
  // count on them; the state registry is shared instead.
  std::unique_ptr<Shell> shell(new Shell(std::move(context), *this, std::move(backend)));
  // init gets the host of a fully constructed shell, so the context is already in place when the
  // backend asks for it.
  GC_TRY_VOID(shell->backend_->init(*shell->host_));
  return shell;
}

// ---- shell ----

Shell::Shell(AppContext context, ShellBuilder& b, std::unique_ptr<Backend> backend)
    : context_(std::move(context)),
      states_(b.states_),
      handler_(std::move(b.handler_)),
      setup_(std::move(b.setup_)),
      exit_(std::move(b.exit_)),
      host_(std::make_unique<Host>(*this)),
      backend_(std::move(backend)),
      main_thread_(std::this_thread::get_id()) {}

Shell::~Shell() {
  // Members are destroyed in reverse order, the backend before the host, so the queue is closed
  // first while both still exist.
  host_->queue().close();
}

std::string_view Shell::backend_name() const { return backend_->name(); }
std::vector<std::string> Shell::page_origins() const { return backend_->page_origins(); }
std::string Shell::dashboard_folder() const { return backend_->dashboard_folder(); }

bool Shell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Result<void> Shell::start() {
  // A caller may use start() and later run(): the second pass opens no windows and does not repeat
  // the setup hook.
  if (started_) return {};
  started_ = true;
  // The thread that starts the shell becomes the main thread, even when another one built it;
  // run_on_main_and_wait decides by this whether to wait.
  main_thread_ = std::this_thread::get_id();
  for (const auto& w : context_.config.windows) {
    if (auto opened = host_->open(w); !opened) return std::unexpected(opened.error());
  }
  if (setup_) GC_TRY_VOID(setup_(*this));
  return {};
}

int Shell::run() {
  // A failed start skips the exit hook, but still closes the queue so that waiting threads get an
  // error.
  if (auto started = start(); !started) {
    std::fprintf(stderr, "glowcast: %s\n", started.error().message.c_str());
    host_->queue().close();
    backend_->shutdown();
    return 101;
  }
  if (!host_->stopped_) {
    host_->running_ = true;
    // Tasks posted during setup run here. A quit() among them sets stopped_ before the loop
    // exists, hence the second test before run_loop.
    host_->run_pending();
    if (!host_->stopped_) backend_->run_loop();
    host_->running_ = false;
  }
  host_->stopped_ = true;
  // The queue closes before the exit hook, so a hook that joins workers is not held up by one
  // waiting for the main thread. The backend is still up during the hook, but tasks posted from it
  // are dropped.
  host_->queue().close();
  if (exit_) exit_(*this);
  backend_->shutdown();
  return 0;
}

void Shell::quit() { host_->request_quit(); }

void Shell::post(std::function<void()> task) { host_->post(std::move(task)); }

void Shell::request_attention(std::string_view label) {
  // The label is copied because the caller's text may be gone when the task runs.
  post([this, l = std::string(label)] { (void)backend_->request_attention(l); });
}

void Shell::announce_restart() {
  post([this] { backend_->announce_restart(); });
}

Result<std::optional<std::filesystem::path>> Shell::file_dialog(FileDialogRequest request) {
  return run_on_main_and_wait([this, request = std::move(request)] { return backend_->run_file_dialog(request); });
}

Result<void> Shell::emit(std::string_view name, std::string payload_json) {
  // The name is checked on the calling thread so the error can be returned at once. Success means
  // the event was handed to the queue, not that a page received it.
  if (!valid_event_name(name)) return fail(std::string(kInvalidEventNameText));
  post([this, n = std::string(name), p = std::move(payload_json)] { host_->deliver(n, p); });
  return {};
}

Result<WindowOpened> Shell::open_window(const ShellWindowConfig& window) {
  // After the end the caller gets the same "the shell has stopped" text either way: from open()
  // when the task still runs, or from the broken promise when it was dropped.
  return run_on_main_and_wait([this, window] { return host_->open(window); });
}

int run_shell(ShellBuilder builder, AppContext context) {
  auto shell = builder.build(std::move(context));
  if (!shell) {
    std::fprintf(stderr, "error while building glowcast: %s\n", shell.error().message.c_str());
    return 101;
  }
  return (*shell)->run();
}

}  // namespace gc::platform::shell
