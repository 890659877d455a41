#pragma once
// The Twitch fake of tests/peers (twitch_peer.mjs) with every Twitch endpoint pointed at it for one test.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::listener {

class TwitchFake {
 public:
  explicit TwitchFake(const json::Value& script)
      : peer_(peers::start_scripted_peer("twitch_peer.mjs", script)), endpoints_(endpoints_for(peer_.get())) {}

  bool ok() const { return peer_ != nullptr; }
  peers::PeerProcess& peer() { return *peer_; }
  std::string origin() const { return peer_->origin("http"); }

  // The next request to `path` (any method) that no earlier wait returned.
  std::optional<json::Value> request(const std::string& path) {
    return peer_->wait_for([&](const json::Value& e) { return e.value("event", "") == "request" && e["path"] == path; });
  }
  // Every request seen so far and not yet waited for, in order: "<METHOD> <path>".
  std::vector<std::string> unclaimed_requests() const {
    std::vector<std::string> out;
    for (const auto& e : peer_->unclaimed())
      if (e.value("event", "") == "request") out.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return out;
  }
  // Sends a command line and waits for its acknowledgement.
  bool command(const json::Value& c) {
    if (!peer_->send_line(json::write_json_compact(c))) return false;
    return peer_->wait_for("done").has_value();
  }

 private:
  static http::Endpoints endpoints_for(peers::PeerProcess* peer) {
    http::Endpoints e = http::endpoints();
    if (!peer) return e;
    e.twitch_oauth = e.twitch_helix = peer->origin("http");
    e.twitch_eventsub = peer->origin("ws");
    e.twitch_web = "https://www.twitch.test";
    e.twitch_clips = "https://clips.twitch.test";
    return e;
  }

  std::unique_ptr<peers::PeerProcess> peer_;
  http::ScopedEndpoints endpoints_;
};

}  // namespace gc::listener
