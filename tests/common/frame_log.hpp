#pragma once
// A stand-in for the hub where producers publish (a server::FrameSink): it keeps each frame with the route an outside
// program would have posted it to ("/fire" for an alert, "/chat" for a chat frame, "" for any other frame), and a
// test waits for the next one. Producers run on threads of their own, so every call may come from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "server/frame_sink.hpp"

namespace gc::test {

class FrameLog final : public server::FrameSink {
 public:
  struct Post {
    std::string path;
    std::string body;
  };

  void publish_hub_frame(std::string_view frame) override { add("", std::string(frame)); }
  void publish_alert(const json::Value& alert) override { add("/fire", json::write_json_compact(alert)); }
  void publish_chat(const json::Value& frame) override { add("/chat", json::write_json_compact(frame)); }

  // The next frame after the ones already taken, waiting at most `timeout` for it.
  std::optional<Post> next_post(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, timeout, [&] { return taken_ < posts_.size(); })) return std::nullopt;
    return posts_[taken_++];
  }
  // Every frame so far, taken or not.
  std::vector<Post> posts() const {
    std::lock_guard lock(mu_);
    return posts_;
  }
  std::size_t untaken() const {
    std::lock_guard lock(mu_);
    return posts_.size() - taken_;
  }

 private:
  void add(std::string path, std::string body) {
    std::lock_guard lock(mu_);
    posts_.push_back(Post{std::move(path), std::move(body)});
    changed_.notify_all();
  }
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Post> posts_;
  std::size_t taken_ = 0;
};

}  // namespace gc::test
