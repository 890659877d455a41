#pragma once
// TikTok LIVE chat through the packaged Python helper (tiktok_helper.py), run with the chat runtime's interpreter:
// the supervisor provisions the runtime, starts the helper as a child process, turns its status lines into "chat"
// events, restarts it with growing pauses, gives up after repeated failures and kills it on stop. The helper posts
// the chat lines and alerts to the hub itself.
//
// Helper command line: <python> <script> <handle> <hub base address>. Its stdout protocol, one message a line:
// "connected", "disconnected", "error: <text>", "status: <text>", anything else a progress note.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/flags.hpp"
#include "chat/chat_runtime.hpp"
#include "chat/feed_control.hpp"

namespace gc::chat {

struct TiktokRun {
  FeedEnvironment env;
  std::filesystem::path data_root;
  std::filesystem::path script;
  std::string handle;
  app::FeedFlags flags;
  // How the interpreter is obtained; ensure_chat_runtime by default.
  std::function<Result<std::filesystem::path>(const std::filesystem::path&, const ProgressCallback&)> runtime;
  std::chrono::milliseconds poll{250};
};

// While the account is offline the helper is started again this often: the sign server the helper connects
// through allows a few connections a minute.
inline constexpr int kTiktokOfflineRetrySeconds = 30;
inline constexpr std::string_view kTiktokWaitingText = "waiting for you to go live on TikTok";

// One stdout line of the helper as a "chat" event kind and text. The helper names the kind of an error it knows:
// "error not_found: ..." (unknown account, missing user name) sets `fatal`, for retrying cannot mend it;
// "error offline: ..." (the account is not live yet) sets `offline`, and the feed waits for the stream to start.
struct HelperLine {
  std::string kind;
  std::optional<std::string> text;
  bool connected = false;
  bool fatal = false;
  bool offline = false;
};
[[nodiscard]] std::optional<HelperLine> read_helper_line(std::string_view line);

// The retry pause after a run whose attempt number was t (0 after a run that had connected); nothing at t >= 6.
[[nodiscard]] std::optional<int> tiktok_retry_pause_seconds(unsigned t);

// Runs until the feed ends; reports only through "chat" events; clears the running flag before it returns.
void run_tiktok_helper(const TiktokRun& run);

}  // namespace gc::chat
