#pragma once
// Shared by the importer's tests: the stand-ins of the alert services, small media files and a look at the
// import folder.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/http_client.hpp"
#include "platform/protect/digest.hpp"

namespace gc::importer::testing {

// Small media files of tests/importer/fixtures, served by the stand-ins as they are.
inline std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(GC_TEST_FIXTURES) / name; }
inline std::string fixture_bytes(const std::string& name) { return test::slurp(fixture(name)); }

inline json::Value media_file(const std::string& fixture_name, const char* type) {
  return json::Value{{"file", fixture(fixture_name).string()}, {"type", type}};
}

// Where a fixture's bytes land when saved with `ext`: "media/<16 hex of their SHA-256>.<ext>".
inline std::string stored_path(const std::string& fixture_name, const std::string& ext) {
  return "media/" + platform::sha256_hex(fixture_bytes(fixture_name)).substr(0, 16) + "." + ext;
}

inline std::unique_ptr<peers::PeerProcess> start_botrix_peer(const json::Value& script) {
  return peers::start_scripted_peer("botrix_peer.mjs", script);
}

// The names in a folder, sorted; temporaries included, so a leftover shows.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every request the stand-in has logged so far, in order: a last request to "/sentinel" is made and awaited, and
// the stand-in logs each request before answering it, so nothing earlier is still on its way.
inline std::vector<json::Value> logged_requests(peers::PeerProcess& peer) {
  (void)http::Client().get(peer.origin("http") + "/sentinel");
  std::vector<json::Value> out;
  if (!peer.wait_for([](const json::Value& v) { return v.value("path", "") == "/sentinel"; })) {
    ADD_FAILURE() << "the stand-in never logged the sentinel request";
    return out;
  }
  for (const auto& e : peer.unclaimed())
    if (e.value("event", "") == "request") out.push_back(e);
  return out;
}

inline int count_path(const std::vector<json::Value>& requests, const std::string& path) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                        [&](const json::Value& r) { return r.value("path", "") == path; }));
}

}  // namespace gc::importer::testing
