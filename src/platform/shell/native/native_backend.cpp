// Native backend: GTK 3 windows with a WebKitGTK 4.1 webview each. Built as the module of native_module.hpp.
//   pages   glowcast://localhost/<path>   the embedded page files
//   files   asset://localhost/<encoded>   local files inside the asset scope (convertFileSrc)
//   calls   script message handler "gc" with reply (the page gets a promise)
//   events  webkit_web_view_evaluate_javascript, always from the main loop
#include <EGL/egl.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <type_traits>

#include "platform/shell/backend.hpp"
#include "platform/shell/local_files.hpp"
#include "platform/shell/native/engine_environment.hpp"
#include "platform/shell/native/native_file_dialog.hpp"
#include "platform/shell/native_module.hpp"
#include "platform/shell/page_scripts.hpp"
#include "platform/shell/secret_token.hpp"
#include "platform/shell/shell.hpp"

namespace gc::platform::shell {
namespace {

constexpr const char* kPageScheme = "glowcast";
constexpr const char* kAssetScheme = "asset";
// kNativePageOrigin + "/"
constexpr std::string_view kPageRoot = "glowcast://localhost/";
static_assert(kPageRoot.substr(0, kPageRoot.size() - 1) == kNativePageOrigin);
constexpr std::string_view kAssetRoot = "asset://localhost/";
constexpr guint kWebProcessMemoryLimitMb = 64;

// Read by the engine's processes when they start. The dashboard's script is a little event handling around the DOM:
// the interpreter runs it well, and the web process does without the JIT's code and threads (about 3.5 MB).
constexpr EnvironmentSetting kEngineProcessSettings[] = {{"JSC_useJIT", "0"}};

// The folder of empty stand-ins for the voices the engine never calls (native_module.hpp), when this process's
// engine loaded with them; empty otherwise.
std::string unused_voices_folder() {
  Dl_info self{};
  if (!::dladdr(reinterpret_cast<void*>(&unused_voices_folder), &self) || !self.dli_fname) return {};
  const std::filesystem::path folder = std::filesystem::path(self.dli_fname).parent_path() / kUnusedVoicesFolder;
  for (const char* name : kUnusedVoiceLibraries) {
    void* loaded = ::dlopen((folder / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!loaded) return {};
    ::dlclose(loaded);
  }
  return folder.string();
}

class NativeBackend;

struct NativeWindow {
  NativeBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string secret;
  PageId page = 0;
};

// A pending answer to one page call; holds the WebKit objects until the main loop answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void respond(WebKitURISchemeRequest* request, int status, std::string_view mime, GInputStream* body,
             gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_text(WebKitURISchemeRequest* request, int status, std::string text) {
  auto* copy = static_cast<char*>(g_memdup2(text.data(), text.size()));
  GInputStream* body = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(text.size()), g_free);
  respond(request, status, "text/plain; charset=utf-8", body, static_cast<gint64>(text.size()));
  g_object_unref(body);
}

class NativeBackend final : public Backend {
 public:
  ~NativeBackend() override {
    while (g_source_remove_by_user_data(this)) {
    }
    if (context_) g_object_unref(context_);
    if (icon_) g_object_unref(icon_);
  }

  std::string_view name() const override { return "native"; }

  Result<void> init(BackendHost& host) override {
    host_ = &host;
    const auto& ctx = host.context();
    scope_ = GC_TRY(AssetScope::compile(ctx.config.asset_protocol_scope));

    // Browsing data (the pages' local storage among it) survives from run to run, outside the data root so the
    // overlay server never serves it.
    std::string id = ctx.config.identifier.empty() ? std::string("glowcast") : ctx.config.identifier;
    std::string data = std::string(g_get_user_state_dir()) + "/" + id + "/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + id + "/webview";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Until the first window has started the engine's processes (a value the user set wins).
    std::vector<EnvironmentSetting> engine_settings(std::begin(kEngineProcessSettings),
                                                    std::end(kEngineProcessSettings));
    voices_folder_ = unused_voices_folder();
    if (!voices_folder_.empty()) engine_settings.push_back({"LD_LIBRARY_PATH", voices_folder_.c_str()});
    engine_environment_ = std::make_unique<ScopedEnvironment>(engine_settings);
    // The web process gives back caches early: a dashboard of cards has nothing to gain from a large working set.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                               "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data_manager);
    // The pages are a few cards and a chat frame: no back/forward or resource cache worth its memory.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_web_context_register_uri_scheme(context_, kPageScheme, &NativeBackend::on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, kAssetScheme, &NativeBackend::on_asset_request, this, nullptr);

    if (ctx.default_window_icon.size() == 32 * 32 * 4) {
      icon_ = gdk_pixbuf_new_from_data(ctx.default_window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                       nullptr, nullptr);
      gtk_window_set_default_icon(icon_);
    }
    g_unix_signal_add(SIGINT, &NativeBackend::on_signal, this);
    g_unix_signal_add(SIGTERM, &NativeBackend::on_signal, this);
    return {};
  }

  void wake() override {
    // An idle source on the default context: runs on the main loop, never inline in the posting thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, &NativeBackend::on_wake, this, nullptr);
  }

  void run_loop() override {
    if (stop_requested_) return;
    in_loop_ = true;
    gtk_main();
    in_loop_ = false;
  }

  void stop_loop() override {
    stop_requested_ = true;
    dismiss_gtk_file_dialog();
    if (in_loop_) gtk_main_quit();
  }

  // The view and the window behind it in the page's colour before anything loads; an unreadable colour leaves
  // the toolkit's own.
  static void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba{};
    if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
    webkit_web_view_set_background_color(view, &rgba);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + colour + "; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  Result<void> create_window(const ShellWindowConfig& w) override {
    auto win = std::make_unique<NativeWindow>();
    win->backend = this;
    win->label = w.label;
    win->secret = GC_TRY(random_hex_token(32));

    win->content = webkit_user_content_manager_new();
    g_signal_connect(win->content, "script-message-with-reply-received::gc", G_CALLBACK(&NativeBackend::on_message),
                     win.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(win->content, "gc", nullptr)) {
      g_object_unref(win->content);
      return fail("cannot set up the page bridge");
    }
    add_script(win->content, native_setup_script(w.label, win->secret));
    for (const auto& script : host_->context().injected_scripts) add_script(win->content, std::string(script.source));

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // Later windows are related to the first, so the pop-out shares the dashboard's web process instead of
    // starting one of its own.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
    win->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                       "user-content-manager", win->content, "website-policies",
                                                       policies, nullptr)
                                        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                       "user-content-manager", win->content, "website-policies",
                                                       policies, nullptr));
    g_object_unref(policies);
    // No accelerated compositing: the pages paint on the CPU, and this process, which only shows what they painted,
    // runs without GL (make_gtk_backend).
    WebKitSettings* settings = webkit_web_view_get_settings(win->view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Diagnostics: the page's console (uncaught errors included) on the program's standard output.
    if (std::getenv("GLOWCAST_PAGE_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(win->view, "load-changed", G_CALLBACK(&NativeBackend::on_load_changed), win.get());
    g_signal_connect(win->view, "close", G_CALLBACK(&NativeBackend::on_view_close), win.get());

    win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string& title = w.title.empty() ? host_->context().config.product_name : w.title;
    gtk_window_set_title(GTK_WINDOW(win->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win->window), static_cast<int>(w.width), static_cast<int>(w.height));
    if (w.min_width || w.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(w.min_width.value_or(0));
      hints.min_height = static_cast<int>(w.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(win->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(win->window), w.resizable);
    if (w.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(win->window), TRUE);
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(win->window));
    gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
    g_signal_connect(win->window, "destroy", G_CALLBACK(&NativeBackend::on_window_destroy), win.get());

    paint_background(win->window, win->view, w.background);

    std::string uri = std::string(kPageRoot) + w.url;
    webkit_web_view_load_uri(win->view, uri.c_str());
    // The first load has launched the web and network processes with the engine's settings.
    engine_environment_.reset();
    gtk_widget_show_all(win->window);
    gtk_window_present(GTK_WINDOW(win->window));
    windows_[w.label] = std::move(win);
    return {};
  }

  bool request_attention(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    // The urgency hint stays until the window is focused, as a critical attention request does.
    gtk_window_set_urgency_hint(GTK_WINDOW(it->second->window), TRUE);
    return true;
  }

  void focus_window(std::string_view label) override {
    if (auto it = windows_.find(std::string(label)); it != windows_.end())
      gtk_window_present(GTK_WINDOW(it->second->window));
  }

  Result<void> deliver_event(PageId page, const EventDelivery& e) override {
    for (auto& [label, win] : windows_) {
      if (win->page != page) continue;
      std::string name = json::write_json_compact(json::Value(std::string(e.name)));
      std::string ids = json::write_json_compact(json::Value(e.handlers));
      std::string script = event_dispatch_script(name, ids, e.payload_json);
      webkit_web_view_evaluate_javascript(win->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      return {};
    }
    return fail("page not reachable");
  }

  Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request) override {
    if (stop_requested_) return std::optional<std::filesystem::path>{};
    return run_gtk_file_dialog(request);
  }

  void shutdown() override {
    // Pending wake-ups and the signal sources point at this backend; none may outlive it.
    while (g_source_remove_by_user_data(this)) {
    }
    // Windows still open at exit (quit by signal) go with the process; only stop listening to them.
    for (auto& [label, win] : windows_) {
      g_signal_handlers_disconnect_by_data(win->window, win.get());
      g_signal_handlers_disconnect_by_data(win->view, win.get());
      g_signal_handlers_disconnect_by_data(win->content, win.get());
    }
  }

 private:
  static void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  }

  static gboolean on_wake(gpointer self) {
    static_cast<NativeBackend*>(self)->host_->run_pending();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_signal(gpointer self) {
    static_cast<NativeBackend*>(self)->host_->request_quit();
    return G_SOURCE_CONTINUE;
  }

  static PageOrigin origin_of(const char* uri) {
    std::string u = uri ? uri : "";
    return PageOrigin{u.starts_with(kPageRoot), u};
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* win = static_cast<NativeWindow*>(data);
    BackendHost* host = win->backend->host_;
    // A new document: the old page's listeners are gone with it.
    if (win->page) host->page_closed(win->page);
    win->page = host->page_opened(win->label, origin_of(webkit_web_view_get_uri(view)));
  }

  static gboolean on_view_close(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(static_cast<NativeWindow*>(data)->window);
    return TRUE;
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* win = static_cast<NativeWindow*>(data);
    NativeBackend* self = win->backend;
    g_signal_handlers_disconnect_by_data(win->view, win);
    g_signal_handlers_disconnect_by_data(win->content, win);
    g_object_unref(win->content);
    if (win->page) self->host_->page_closed(win->page);
    std::string label = win->label;
    auto owned = std::move(self->windows_[label]);
    self->windows_.erase(label);
    self->host_->window_closed(label);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* win = static_cast<NativeWindow*>(data);
    NativeBackend* self = win->backend;
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    // The answer may come from any thread; WebKit is touched only on the main loop.
    BackendHost* host = self->host_;
    Reply answer([post = host->poster(), pending](Answer a) {
      post([pending, a = std::move(a)] {
        std::string text = answer_json(a);
        JSCValue* v = jsc_value_new_string(pending->context, text.c_str());
        webkit_script_message_reply_return_value(pending->reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(pending->reply);
        g_object_unref(pending->context);
        delete pending;
      });
    });

    std::string text;
    if (jsc_value_is_string(value)) {
      gchar* s = jsc_value_to_string(value);
      text = s ? s : "";
      g_free(s);
    }
    auto message = json::json_from_text(text);
    if (!message || !message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
      answer.reject("malformed page call");
      return TRUE;
    }
    std::string cmd = (*message)["cmd"].get<std::string>();
    const auto& secret = message->value("s", json::Value(""));
    // Only the page's own top-level script holds the secret; frames of other origins inside it do not.
    if (!secret.is_string() || !constant_time_equal(secret.get<std::string>(), win->secret)) {
      answer.reject(not_allowed_text(cmd));
      return TRUE;
    }
    json::Value args = message->contains("args") ? (*message)["args"] : json::Value::object();
    host->page_call(win->page, std::move(cmd), std::move(args), std::move(answer));
    return TRUE;
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<NativeBackend*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kPageRoot)) return respond_text(request, 404, "not found");
    std::string path = "/" + uri.substr(kPageRoot.size());
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    auto asset = self->host_->context().assets.load(path);
    if (!asset) return respond_text(request, 404, "not found");
    auto size = asset->bytes.size();
    auto* copy = static_cast<char*>(g_memdup2(asset->bytes.data(), size));
    GInputStream* body = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(size), g_free);
    respond(request, 200, asset->mime, body, static_cast<gint64>(size));
    g_object_unref(body);
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<NativeBackend*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kAssetRoot)) return respond_text(request, 404, "not found");
    std::string encoded = uri.substr(kAssetRoot.size());
    if (auto q = encoded.find_first_of("?#"); q != std::string::npos) encoded.resize(q);
    auto path = served_asset_path(encoded, self->scope_);
    if (!path) return respond_text(request, path.error().kind == ErrorKind::not_found ? 404 : 403, path.error().message);
    GFile* file = g_file_new_for_path(path->c_str());
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    GFileInputStream* stream = nullptr;
    if (info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR)
      stream = g_file_read(file, nullptr, error ? nullptr : &error);
    if (!stream) {
      respond_text(request, 404, "not found");
    } else {
      respond(request, 200, mime_type_for_path(*path), G_INPUT_STREAM(stream), g_file_info_get_size(info));
      g_object_unref(stream);
    }
    if (error) g_error_free(error);
    if (info) g_object_unref(info);
    g_object_unref(file);
  }

  BackendHost* host_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  AssetScope scope_;
  std::string voices_folder_;
  std::unique_ptr<ScopedEnvironment> engine_environment_;
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  bool in_loop_ = false;
  bool stop_requested_ = false;
};

// This process only shows what the web process painted on the CPU (no accelerated compositing), so it needs no GL.
// GTK probes GLX when it opens the display and WebKit looks for an EGL display when it launches the web process;
// either loads the whole GL driver (Mesa's links LLVM), about 20 MB here. GDK_GL=disable stops the first; an empty
// list of EGL vendors, which libglvnd reads once, the second. Both only while this process reads them: the web
// process needs an EGL display of its own. Left alone where the user chose GL settings or forced compositing.
Result<std::unique_ptr<Backend>> make_gtk_backend() {
  constexpr EnvironmentSetting kNoGtkGl[] = {{"GDK_GL", "disable"}};
  constexpr EnvironmentSetting kNoEglVendors[] = {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}};
  const bool keep_egl = environment_has("__EGL_VENDOR_LIBRARY_DIRS") ||
                        environment_has("__EGL_VENDOR_LIBRARY_FILENAMES") ||
                        environment_has("WEBKIT_FORCE_COMPOSITING_MODE");
  bool opened = false;
  {
    ScopedEnvironment no_gtk_gl(kNoGtkGl);
    ScopedEnvironment no_egl(keep_egl ? std::span<const EnvironmentSetting>() : kNoEglVendors);
    opened = gtk_init_check(nullptr, nullptr);
    if (!keep_egl) (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  }
  if (!opened) return fail("no display for the desktop window");
  return std::unique_ptr<Backend>(new NativeBackend());
}

}  // namespace

}  // namespace gc::platform::shell

// The module's entry points (native_module.hpp).
extern "C" {
__attribute__((visibility("default"))) extern const char glowcast_native_stamp[] = GC_NATIVE_MODULE_STAMP;
__attribute__((visibility("default"))) gc::Result<std::unique_ptr<gc::platform::shell::Backend>>
glowcast_native_make() {
  return gc::platform::shell::make_gtk_backend();
}
}
static_assert(std::is_same_v<decltype(&glowcast_native_make), gc::platform::shell::NativeModuleMake>);
