#pragma once
// Shared pieces of the OBS tests: the OBS protocol fake (tests/peers/obs_peer.mjs) and a shared session on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "common/temp_dir.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_session.hpp"
#include "peers/scripted_peer.hpp"

namespace gc::obs::testing {

inline std::unique_ptr<peers::PeerProcess> start_obs_fake(const json::Value& script = json::Value::object()) {
  return peers::start_scripted_peer("obs_peer.mjs", script);
}

inline Result<ObsClient> connect_fake(peers::PeerProcess& peer, std::string_view password = "") {
  return connect_obs("127.0.0.1", peer.port(), password);
}

// The requests the fake received, in order: {type, data}.
inline std::vector<json::Value> requests_until(peers::PeerProcess& peer, std::string_view last_type) {
  std::vector<json::Value> out;
  while (auto r = peer.wait_for("request")) {
    out.push_back(*r);
    if ((*r)["type"] == last_type) break;
  }
  return out;
}

inline std::vector<std::string> request_types(const std::vector<json::Value>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r["type"].get<std::string>());
  return out;
}

// A shared session whose settings live in memory: `config` is what every opening reads; saves land in `saved`.
struct MemoryObs {
  ObsSlot slot;
  model::ObsConfig config;
  std::vector<model::ObsConfig> saved;
  int opens = 0;
  std::optional<std::string> save_error;

  SharedObs shared() {
    return SharedObs{
        slot,
        [this] { return config; },
        [this](const model::ObsConfig& c) -> Result<void> {
          if (save_error) return fail(*save_error);
          saved.push_back(c);
          config = c;
          return {};
        },
        [this](const model::ObsConfig& c) {
          ++opens;
          return SharedObs::default_connect(c);
        },
    };
  }
  void point_at(std::uint16_t port, std::string password = "") {
    config.host = "127.0.0.1";
    config.port = port;
    config.password = std::move(password);
  }
};

}  // namespace gc::obs::testing
