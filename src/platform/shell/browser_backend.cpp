// Browser backend: the pages and the bridge served to a browser on a loopback port, for machines without a
// display. Every address carries a random per-run token as its first path segment:
//   GET  /<token>/<page path>            embedded pages (HTML gets the bridge scripts placed in its head)
//   GET  /<token>/__asset/<encoded path>  local files inside the asset scope (convertFileSrc)
//   GET  /<token>/__bridge/events?page=<id>&window=<label>   server-sent events for one page
//   POST /<token>/__bridge/call           {page, cmd, args} -> {"ok": value} | {"err": text}
//                                         {page, id, cmd, args} -> 202 now; "answer" {id, ok | err} on the stream
//   POST /<token>/__bridge/upload?dialog=<id>&name=<file name>   the file the page's picker chose (raw bytes)
//   POST /<token>/__bridge/dialog         {dialog, cancel} | {dialog, name}: a picker closed / a save name chosen
//   GET  /<token>/__bridge/download/<id>  a file a save dialog offered, once its command has answered
// Host must be a loopback name (else 403 before anything else); a request with an Origin must come from this
// server's own origin, and a POST must have one. The token is compared in constant time and never logged. Host,
// origin and token are checked on the head, before any body is read. The server is the local server core (one
// event-loop thread); calls wait for their answer without holding a thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.hpp"
#include "base/ascii_case.hpp"
#include "base/percent_encoding.hpp"
#include "platform/local_http/response_head.hpp"
#include "platform/local_http/server.hpp"
#include "platform/protect/digest.hpp"
#include "platform/shell/asset_grants.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/bridge_bodies.hpp"
#include "platform/shell/http_request.hpp"
#include "platform/shell/kept_address.hpp"
#include "platform/shell/local_files.hpp"
#include "platform/shell/page_scripts.hpp"
#include "platform/shell/secret_token.hpp"
#include "platform/shell/shell.hpp"

namespace gc::platform::shell {
namespace {

using local_http::Exchange;
using ExchangePtr = std::shared_ptr<Exchange>;

constexpr std::size_t kPageStreamCapacity = 4096;
constexpr std::size_t kPageStreamBytes = 16u << 20;
constexpr std::uint64_t kMaxCallBytes = 16u << 20;
// Well inside a page stream's byte budget, so one answer cannot cost the page its stream.
constexpr std::size_t kMaxStreamedAnswerBytes = 8u << 20;

// A file name from the page, as a plain name of one folder entry: no folders, no leading dot, no control character.
std::string plain_file_name(std::string_view raw, std::string_view fallback) {
  auto cut = raw.find_last_of("/\\");
  if (cut != std::string_view::npos) raw.remove_prefix(cut + 1);
  std::string name;
  for (unsigned char c : raw)
    if (c >= 0x20 && c != 0x7f) name.push_back(static_cast<char>(c));
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 200) name.resize(200);
  return name.empty() ? std::string(fallback) : name;
}

// Every answer of this server: never cached, never sniffed into another type; the caller adds its own fields.
local_http::ResponseHead response_head(int status, std::string_view type, std::uint64_t length) {
  local_http::ResponseHead head(status);
  head.field("Content-Type", type).field("Content-Length", length);
  head.field("Cache-Control", "no-store").field("X-Content-Type-Options", "nosniff").field("Connection", "close");
  return head;
}

std::string response(int status, std::string_view type, std::string_view body) {
  return response_head(status, type, body.size()).finish(body);
}

std::string text(int status, std::string_view body) { return response(status, "text/plain; charset=utf-8", body); }

bool valid_page_key(std::string_view k) {
  if (k.size() != 32) return false;
  for (char c : k)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool valid_window_label(std::string_view l) {
  if (l.empty() || l.size() > 64) return false;
  for (unsigned char c : l)
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

// Places the shell's scripts at the start of the document head, before any script of the page.
std::string with_scripts(std::string html, const std::vector<InjectedScript>& injected,
                         std::string_view locator_url, std::string_view folder) {
  auto tag = [](std::string_view source) {
    std::string s(source);
    // A script text must not end its own element early.
    for (std::size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
    return "<script>" + s + "</script>";
  };
  std::string scripts = tag(browser_setup_script(locator_url, folder));
  for (const auto& script : injected) scripts += tag(script.source);

  const std::string lowered = ascii_lower(html);
  std::size_t at = std::string::npos;
  for (std::string_view open : {"<head", "<html"}) {
    auto p = lowered.find(open);
    if (p != std::string::npos) {
      auto end = lowered.find('>', p);
      if (end != std::string::npos) {
        at = end + 1;
        break;
      }
    }
  }
  if (at == std::string::npos && lowered.starts_with("<!doctype")) at = lowered.find('>') + 1;
  html.insert(at == std::string::npos ? 0 : at, scripts);
  return html;
}

// One open event stream: the main thread queues messages, the server's loop writes them.
struct PageStream {
  std::string key;
  std::string window;
  PageId id = 0;
  std::shared_ptr<local_http::StreamQueue> queue =
      std::make_shared<local_http::StreamQueue>(kPageStreamCapacity, kPageStreamBytes);

  void push(std::string message) {
    // A page too far behind loses its stream; it reconnects, and loads again (the bridge script).
    const auto pushed = queue->try_push(std::make_shared<const std::string>(std::move(message)));
    if (pushed == local_http::StreamQueue::Push::queued_wake) queue->wake();
    if (pushed == local_http::StreamQueue::Push::full) queue->close_producer();
  }
};

std::string sse(std::string_view event, std::string_view data) {
  return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}

class BrowserBackend final : public Backend {
 public:
  explicit BrowserBackend(BrowserOptions options) : options_(std::move(options)) {}
  ~BrowserBackend() override {
    stop_server();
    while (g_source_remove_by_user_data(this)) {
    }
  }

  std::string_view name() const override { return "browser"; }
  // The address line names 127.0.0.1; a browser may as well have been pointed at localhost.
  std::string dashboard_folder() const override { return folder_; }
  std::vector<std::string> page_origins() const override {
    const std::string port = ":" + std::to_string(port_);
    return {"http://" + options_.bind_host + port, "http://localhost" + port};
  }

  Result<void> init(BackendHost& host) override {
    host_ = &host;
    scope_ = GC_TRY(AssetScope::compile(host.context().config.asset_protocol_scope));
    instance_ = GC_TRY(random_hex_token(16));
    // The address of the last run, when there is one: the same port and token keep the page's origin (its stored
    // state) and let an open tab carry on after a restart.
    const std::optional<KeptAddress> kept =
        options_.address_file.empty() ? std::nullopt : read_kept_address(options_.address_file);
    token_ = kept ? kept->token : GC_TRY(random_hex_token(32));
    // The token is kept per data folder; its digest names the folder without giving the token away.
    folder_ = sha256_hex(token_).substr(0, 16);

    in_addr bind_addr{};
    if (::inet_pton(AF_INET, options_.bind_host.c_str(), &bind_addr) != 1 || (ntohl(bind_addr.s_addr) >> 24) != 127)
      return fail("the browser shell binds to an IPv4 loopback address, not " + options_.bind_host);
    const std::uint16_t wanted = options_.port != 0 ? options_.port : (kept ? kept->port : 0);
    auto server = listen(wanted);
    // The kept port is taken (by another program): any free one, and the tab at the old address is told.
    if (!server && options_.port == 0 && wanted != 0) server = listen(0);
    if (!server) {
      return fail("cannot listen on " + options_.bind_host + ":" + std::to_string(wanted) + ": " +
                  server.error().message);
    }
    server_ = std::move(*server);
    port_ = server_->port();
    moved_ = kept && kept->port != port_;
    if (!options_.address_file.empty() && (!kept || moved_)) {
      if (auto saved = keep_address(options_.address_file, {port_, token_}); !saved && options_.announce)
        std::fprintf(options_.announce, "glowcast: the dashboard's address is not kept for the next start: %s\n",
                     saved.error().message.c_str());
    }

    loop_ = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, &BrowserBackend::on_signal, this);
    g_unix_signal_add(SIGTERM, &BrowserBackend::on_signal, this);
    return {};
  }

  Result<std::unique_ptr<local_http::LocalServer>> listen(std::uint16_t port) {
    local_http::ServerConfig config;
    config.bind_address = options_.bind_host;
    config.port = port;
    config.make_reader = [] {
      // Calls are capped on their head (kMaxCallBytes); an upload may be a whole picked file.
      HttpLimits limits;
      limits.body = kMaxPickedFileBytes;
      return std::make_unique<local_http::StrictHeadReader>(limits);
    };
    // A picked file of a gigabyte arrives in seconds over loopback; the limit is for one request, head and body.
    // The head gets the hub's 30 s: a slow head is no upload.
    config.request_timeout = std::chrono::minutes(5);
    config.head_timeout = std::chrono::seconds(30);
    config.clock = options_.clock;
    config.handler = [this](ExchangePtr ex) { serve(ex); };
    config.text_answer = [](int status, std::string_view, std::string_view body) { return text(status, body); };
    config.host_refusal = "forbidden host";
    config.loop_threads = 1;
    config.worker_threads = 0;
    return local_http::LocalServer::start(std::move(config));
  }

  void wake() override { g_idle_add_full(G_PRIORITY_DEFAULT, &BrowserBackend::on_wake, this, nullptr); }

  void run_loop() override {
    if (stop_requested_) return;
    g_main_loop_run(loop_);
  }

  void stop_loop() override {
    stop_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
    for (GMainLoop* nested : nested_loops_) g_main_loop_quit(nested);
  }

  Result<void> create_window(const ShellWindowConfig& w) override {
    windows_[w.label] = w.url;
    if (main_label_.empty()) {
      main_label_ = w.label;
      // The one place the token appears: the address the user opens.
      std::string address = "http://" + options_.bind_host + ":" + std::to_string(port_) + "/" + token_ + "/" + w.url;
      if (options_.announce) {
        std::fprintf(options_.announce, "glowcast dashboard: %s\n", address.c_str());
        std::fflush(options_.announce);
      }
      if (options_.open_address && (options_.open_at_start || moved_)) options_.open_address(address);
      return {};
    }
    ask_main_pages_to_open(w.label);
    return {};
  }

  void focus_window(std::string_view label) override {
    bool any = false;
    for (auto& [id, page] : pages_by_id_) {
      if (page->window != label) continue;
      page->push(sse("focus-window", "{}"));
      any = true;
    }
    // The browser may have refused the first pop-up or the tab was closed: ask again.
    if (!any) ask_main_pages_to_open(std::string(label));
  }

  void announce_restart() override {
    for (auto& [id, page] : pages_by_id_) page->push(sse("restarting", "{}"));
  }

  // The page's picker: the pages of the main window are asked; the first answer counts. The loop runs on inside
  // (as a native modal dialog's does) until it comes, the pages are gone or the shell stops.
  Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request) override {
    const bool any_page = std::any_of(pages_by_id_.begin(), pages_by_id_.end(),
                                      [&](const auto& p) { return p.second->window == main_label_; });
    if (!any_page) return fail("no dashboard page is open to pick a file in");
    auto dialog = std::make_shared<Dialog>();
    dialog->id = GC_TRY(random_hex_token(16));
    dialog->save = request.save;
    dialog->proposed = plain_file_name(request.proposed_name, "glowcast-file");
    {
      std::lock_guard lock(dialogs_mu_);
      dialogs_[dialog->id] = dialog;
    }
    json::Value extensions = json::Value::array();
    for (const auto& e : request.filter.extensions) extensions.push_back(e);
    json::Value ask{{"id", dialog->id},
                    {"save", request.save},
                    {"title", request.title},
                    {"filter", {{"name", request.filter.name}, {"extensions", std::move(extensions)}}},
                    {"proposedName", dialog->proposed},
                    {"maxBytes", kMaxPickedFileBytes}};
    const std::string data = json::write_json_compact(ask);
    for (auto& [id, page] : pages_by_id_)
      if (page->window == main_label_) page->push(sse("file-dialog", data));

    GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
    nested_loops_.push_back(nested);
    while (!dialog->done && !stop_requested_) g_main_loop_run(nested);
    nested_loops_.erase(std::find(nested_loops_.begin(), nested_loops_.end(), nested));
    g_main_loop_unref(nested);
    {
      std::lock_guard lock(dialogs_mu_);
      dialogs_.erase(dialog->id);
    }
    const std::string closed = "{\"id\":" + json::write_json_compact(json::Value(dialog->id)) + "}";
    for (auto& [id, page] : pages_by_id_) page->push(sse("file-dialog-done", closed));
    if (!dialog->done) return fail(std::string(kShellStoppedText));
    if (!dialog->chosen) return std::optional<std::filesystem::path>();
    if (request.save) {
      downloads_[dialog->id] = *dialog->chosen;
      unoffered_.push_back(dialog->id);
    } else {
      asset_grants().grant_picked(*dialog->chosen);
    }
    return std::optional<std::filesystem::path>(*dialog->chosen);
  }

  Result<void> deliver_event(PageId page, const EventDelivery& e) override {
    auto it = pages_by_id_.find(page);
    if (it == pages_by_id_.end()) return fail("page not reachable");
    std::string data = "{\"event\":" + json::write_json_compact(json::Value(std::string(e.name))) +
                       ",\"handlers\":" + json::write_json_compact(json::Value(e.handlers)) +
                       ",\"payload\":" + std::string(e.payload_json) + "}";
    it->second->push(sse("event", data));
    return {};
  }

  void shutdown() override {
    // What the pages were last told (a restart) reaches them before the server closes: each stream ends once its
    // queue is written out, and the server waits a moment for that.
    for (auto& [id, page] : pages_by_id_) page->queue->close_producer();
    for (int i = 0; i < 100 && server_ && server_->open_streams() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop_server();
    // Pending wake-ups and the signal sources point at this backend; none may outlive it.
    while (g_source_remove_by_user_data(this)) {
    }
  }

 private:
  static gboolean on_wake(gpointer self) {
    static_cast<BrowserBackend*>(self)->host_->run_pending();
    return G_SOURCE_REMOVE;
  }
  static gboolean on_signal(gpointer self) {
    static_cast<BrowserBackend*>(self)->host_->request_quit();
    return G_SOURCE_CONTINUE;
  }

  void ask_main_pages_to_open(const std::string& label) {
    auto url = windows_.find(label);
    if (url == windows_.end()) return;
    std::string data = "{\"url\":" + json::write_json_compact(json::Value(url->second)) +
                       ",\"label\":" + json::write_json_compact(json::Value(label)) + "}";
    for (auto& [id, page] : pages_by_id_)
      if (page->window == main_label_) page->push(sse("open-window", data));
  }

  // ---- requests (on the server's loop thread) ----

  void stop_server() {
    if (server_) server_->stop();
    server_.reset();
    if (loop_) g_main_loop_unref(loop_);
    loop_ = nullptr;
  }

  void serve(const ExchangePtr& ex) {
    HttpRequest& req = ex->head_as<local_http::StrictHeadReader>().request();
    const std::string_view host = req.header("host");
    const std::string_view origin = req.header("origin");
    const bool has_origin = req.headers.contains("origin");
    if (has_origin && origin != "http://" + std::string(host)) return ex->respond(text(403, "forbidden origin"));

    // "/<token>/<rest>"
    std::string_view path = req.path;
    auto slash = path.find('/', 1);
    if (slash == std::string_view::npos || !constant_time_equal(path.substr(1, slash - 1), token_))
      return ex->respond(text(403, "forbidden"));
    std::string_view rest = path.substr(slash + 1);

    if (rest == "__bridge/call" || rest == "__bridge/dialog" || rest == "__bridge/upload") {
      if (req.method != "POST") return ex->respond(text(405, "method not allowed"));
      if (!has_origin) return ex->respond(text(403, "forbidden origin"));
      if (rest == "__bridge/upload") return serve_upload(ex, req);
      if (ex->head().body_length() > kMaxCallBytes) return ex->respond(text(413, "request body too large"));
      if (rest == "__bridge/dialog") return ex->read_body([this](const ExchangePtr& ex) { serve_dialog_answer(ex); });
      return ex->read_body([this](const ExchangePtr& ex) { serve_call(ex); });
    }
    if (req.method != "GET") return ex->respond(text(405, "method not allowed"));
    if (rest == "__bridge/events") return serve_events(ex, req);
    if (rest.starts_with("__bridge/download/")) return serve_download(ex, std::string(rest.substr(18)));
    if (rest.starts_with("__asset/")) return serve_file(*ex, rest.substr(8));
    return serve_page(*ex, "/" + std::string(rest));
  }

  void serve_page(Exchange& ex, const std::string& path) {
    const auto& ctx = host_->context();
    auto asset = ctx.assets.load(path);
    if (!asset) return ex.respond(text(404, "not found"));
    if (asset->mime.starts_with("text/html"))
      asset->bytes = with_scripts(std::move(asset->bytes), ctx.injected_scripts, options_.locator_url, folder_);
    ex.respond(response(200, asset->mime, asset->bytes));
  }

  void serve_file(Exchange& ex, std::string_view encoded) {
    auto path = served_asset_path(encoded, scope_);
    if (!path) return ex.respond(text(path.error().kind == ErrorKind::not_found ? 404 : 403, path.error().message));
    int file = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return ex.respond(text(404, "not found"));
    struct stat st{};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(file);
      return ex.respond(text(404, "not found"));
    }
    // A document opened from here gets an opaque origin, so it cannot use the bridge of this server's pages.
    ex.respond_file(response_head(200, mime_type_for_path(*path), static_cast<std::uint64_t>(st.st_size))
                        .field("Content-Security-Policy", "sandbox")
                        .finish(),
                    file, static_cast<std::uint64_t>(st.st_size));
  }

  void serve_call(const ExchangePtr& ex) {
    auto call = parse_page_call(ex->body());
    if (!call) return ex->respond(text(400, "malformed page call"));
    std::string cmd = std::move(call->cmd);
    std::string key = std::move(call->page);
    json::Value args = std::move(call->args);
    // A call with an id is answered on the page's event stream and its request ends at once: the browser opens
    // only six connections to this server, and calls queued behind a picker must not hold the one its upload needs.
    const std::optional<std::uint64_t> id = call->id;

    auto post = host_->poster();
    // The answer may come from any thread, later; the connection waits without a thread of its own.
    Reply reply([this, held = id ? nullptr : ex, post, key, id](Answer a) {
      if (id && a.text.size() > kMaxStreamedAnswerBytes)
        a = Answer{false, "the answer is too large for the page", ErrorKind::too_large};
      std::string out = answer_json(a);
      if (held) held->respond(response(200, "application/json", out));
      post([this, key, id, out = std::move(out)]() mutable {
        if (id) {
          // A page gone since has nobody waiting; one that reconnected under its key still has.
          if (auto page = pages_by_key_.find(key); page != pages_by_key_.end())
            page->second->push(sse("answer", "{\"id\":" + std::to_string(*id) + "," + out.substr(1)));
        }
        // A command that asked for a save place has written its file by the time it answers.
        offer_downloads();
      });
    });
    host_->post([this, ex, key, id, cmd = std::move(cmd), args = std::move(args), reply]() mutable {
      auto page = pages_by_key_.find(key);
      if (page == pages_by_key_.end()) {
        // No stream to answer on: this request carries the refusal.
        if (id) return ex->respond(response(200, "application/json",
                                            "{\"err\":" + json::write_json_compact(json::Value(not_allowed_text(cmd))) + "}"));
        return reply.reject(not_allowed_text(cmd));
      }
      if (id) ex->respond(response(202, "application/json", "{\"queued\":true}"));
      host_->page_call(page->second->id, std::move(cmd), std::move(args), std::move(reply));
    });
  }

  void serve_events(const ExchangePtr& ex, const HttpRequest& req) {
    std::string key = req.query_value("page");
    std::string window = req.query_value("window");
    if (!valid_page_key(key) || !valid_window_label(window)) return ex->respond(text(400, "malformed page"));
    auto stream = std::make_shared<PageStream>();
    stream->key = key;
    stream->window = window;
    local_http::StreamOptions options;
    // An event the page sees each quiet second: a page that hears nothing for a few seconds knows glowcast has
    // stopped or is frozen, which a connection that stays open does not tell it.
    options.ping = "event: alive\ndata: 1\n\n";
    options.ping_interval = std::chrono::milliseconds(1000);
    options.on_end = [this, stream] {
      host_->post([this, stream] {
        auto it = pages_by_key_.find(stream->key);
        if (it != pages_by_key_.end() && it->second == stream) drop_page(stream);
      });
    };
    ex->open_stream(local_http::ResponseHead(200)
                        .field("Content-Type", "text/event-stream")
                        .field("Cache-Control", "no-store")
                        .field("X-Content-Type-Options", "nosniff")
                        .field("Connection", "keep-alive")
                        .finish(),
                    stream->queue, std::move(options));
    host_->post([this, stream] {
      if (auto old = pages_by_key_.find(stream->key); old != pages_by_key_.end()) drop_page(old->second);
      stream->id = host_->page_opened(stream->window, PageOrigin{true, "browser:" + stream->window});
      pages_by_key_[stream->key] = stream;
      pages_by_id_[stream->id] = stream;
      // A page whose stream opens a second time loads again: the listeners it registered went with its earlier
      // stream (this run's or another's), and so did the events sent while it was away. `instance` names the run.
      stream->push(sse("ready", "{\"instance\":\"" + instance_ + "\"}"));
    });
  }

  // Main thread.
  void drop_page(const std::shared_ptr<PageStream>& stream) {
    pages_by_key_.erase(stream->key);
    pages_by_id_.erase(stream->id);
    host_->page_closed(stream->id);
    // A picker nobody can answer any more counts as dismissed.
    const bool main_left = std::any_of(pages_by_id_.begin(), pages_by_id_.end(),
                                       [&](const auto& p) { return p.second->window == main_label_; });
    if (!main_left) {
      std::lock_guard lock(dialogs_mu_);
      for (auto& [id, dialog] : dialogs_) finish(*dialog, std::nullopt);
    }
  }

  // ---- the page's file picker ----

  struct Dialog {
    std::string id;
    bool save = false;
    std::string proposed;
    bool done = false;          // main thread
    bool uploading = false;     // server thread, under dialogs_mu_
    std::optional<std::filesystem::path> chosen;
  };

  // Main thread: the dialog's answer; its nested loop returns.
  void finish(Dialog& dialog, std::optional<std::filesystem::path> chosen) {
    if (dialog.done) return;
    dialog.done = true;
    dialog.chosen = std::move(chosen);
    for (GMainLoop* nested : nested_loops_) g_main_loop_quit(nested);
  }

  std::shared_ptr<Dialog> find_dialog(const std::string& id) {
    std::lock_guard lock(dialogs_mu_);
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : it->second;
  }

  void serve_dialog_answer(const ExchangePtr& ex) {
    auto answer = parse_dialog_answer(ex->body());
    if (!answer) return ex->respond(text(400, "malformed answer"));
    auto dialog = find_dialog(answer->dialog);
    if (!dialog) return ex->respond(text(404, "no such dialog"));
    std::optional<std::filesystem::path> chosen;
    if (dialog->save && answer->name) {
      const std::string name = plain_file_name(*answer->name, dialog->proposed);
      const auto folder = file_staging_folder() / "downloads" / dialog->id;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) return ex->respond(text(500, "the staging folder cannot be made: " + ec.message()));
      chosen = folder / name;
    }
    host_->post([this, dialog, chosen] { finish(*dialog, chosen); });
    ex->respond(response(200, "application/json", "{\"ok\":true}"));
  }

  // The picked file is written to the staging folder as it arrives, never held whole.
  void serve_upload(const ExchangePtr& ex, const HttpRequest& req) {
    auto dialog = find_dialog(req.query_value("dialog"));
    if (!dialog || dialog->save) return ex->respond(text(404, "no such dialog"));
    if (ex->head().body_length() > kMaxPickedFileBytes)
      return ex->respond(text(413, "the file is larger than 1 GiB"));
    {
      std::lock_guard lock(dialogs_mu_);
      if (dialog->uploading) return ex->respond(text(409, "a file is already on its way"));
      dialog->uploading = true;
    }
    const auto folder = file_staging_folder() / "uploads" / dialog->id;
    const auto file = folder / plain_file_name(req.query_value("name"), "picked-file");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto fd = std::make_shared<int>(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto failed = std::make_shared<int>(0);
    if (*fd < 0) {
      std::lock_guard lock(dialogs_mu_);
      dialog->uploading = false;
      return ex->respond(text(500, "the picked file cannot be kept: " + errno_text(errno)));
    }
    auto sink = [fd, failed](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(*fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          *failed = n < 0 ? errno : EIO;
          return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
    ex->read_body_into(sink, [this, dialog, file, fd, failed](const ExchangePtr& ex) {
      ::close(*fd);
      *fd = -1;
      if (*failed != 0) {
        ::unlink(file.c_str());
        {
          std::lock_guard lock(dialogs_mu_);
          dialog->uploading = false;
        }
        return ex->respond(text(500, "the picked file cannot be kept: " + errno_text(*failed)));
      }
      host_->post([this, dialog, file] { finish(*dialog, file); });
      ex->respond(response(200, "application/json", "{\"ok\":true}"));
    });
  }

  // Main thread, after a call answered: each file a save dialog chose that is now written is offered, once.
  void offer_downloads() {
    std::vector<std::string> ids;
    std::swap(ids, unoffered_);
    for (const auto& id : ids) {
      auto it = downloads_.find(id);
      std::error_code ec;
      if (it == downloads_.end()) continue;
      if (!std::filesystem::is_regular_file(it->second, ec)) {
        unoffered_.push_back(id);  // not written yet (or never): a later answer looks again
        continue;
      }
      json::Value offer{{"url", "__bridge/download/" + id}, {"name", it->second.filename().string()}};
      const std::string data = json::write_json_compact(offer);
      for (auto& [pid, page] : pages_by_id_)
        if (page->window == main_label_) page->push(sse("download", data));
    }
  }

  void serve_download(const ExchangePtr& ex, const std::string& id) {
    host_->post([this, ex, id] {
      auto it = downloads_.find(id);
      if (it == downloads_.end()) return ex->respond(text(404, "not found"));
      const std::filesystem::path file = it->second;
      ex->run_blocking([ex, file] {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
          if (fd >= 0) ::close(fd);
          return ex->respond(text(404, "not found"));
        }
        const std::string name = file.filename().string();
        ex->respond_file(response_head(200, "application/octet-stream", static_cast<std::uint64_t>(st.st_size))
                             .field("Content-Disposition", "attachment; filename*=UTF-8''" + percent_encode(name))
                             .finish(),
                         fd, static_cast<std::uint64_t>(st.st_size));
      });
    });
  }

  BrowserOptions options_;
  BackendHost* host_ = nullptr;
  AssetScope scope_;
  std::string token_;
  std::string folder_;
  std::unique_ptr<local_http::LocalServer> server_;
  std::uint16_t port_ = 0;
  bool moved_ = false;
  std::string instance_;
  GMainLoop* loop_ = nullptr;
  bool stop_requested_ = false;
  // Main thread only.
  std::map<std::string, std::string> windows_;  // label -> page
  std::string main_label_;
  std::map<std::string, std::shared_ptr<PageStream>> pages_by_key_;
  std::map<PageId, std::shared_ptr<PageStream>> pages_by_id_;
  std::vector<GMainLoop*> nested_loops_;           // the pickers waiting, innermost last
  std::vector<std::string> unoffered_;             // save dialogs' files not yet offered as downloads
  std::map<std::string, std::filesystem::path> downloads_;  // dialog id -> file offered
  // Shared with the server's thread.
  std::mutex dialogs_mu_;
  std::map<std::string, std::shared_ptr<Dialog>> dialogs_;
};

}  // namespace

Result<std::unique_ptr<Backend>> make_browser_backend(const BrowserOptions& options) {
  return std::unique_ptr<Backend>(new BrowserBackend(options));
}

}  // namespace gc::platform::shell
