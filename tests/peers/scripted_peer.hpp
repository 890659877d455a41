#pragma once
// Starting a peer whose behaviour is a JSON script, from a GoogleTest test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "peers/peer_process.hpp"

namespace gc::peers {

// Starts `peer` (a node script of tests/peers) with "--script <script as compact JSON>", then `extra`. A peer that
// does not start fails the running test and gives nullptr.
inline std::unique_ptr<PeerProcess> start_scripted_peer(std::string_view peer, const json::Value& script,
                                                        std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--script", json::write_json_compact(script)};
  args.insert(args.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  auto started = PeerProcess::start(peer, std::move(args));
  EXPECT_TRUE(started) << started.error().message;
  return started ? std::move(*started) : nullptr;
}

}  // namespace gc::peers
