#pragma once
// The real OBS instances of this test run, started once on first use and shared by every case: one without and one
// with a WebSocket password. Cases leave OBS as they found it (scenes they add are theirs alone).

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "obs/obs_client.hpp"
#include "peers/real_obs.hpp"

namespace gc::obs::real {

inline constexpr const char* kPassword = "correct horse";

struct Instances {
  std::unique_ptr<peers::RealObs> open;
  std::unique_ptr<peers::RealObs> guarded;
  std::string error;
};

inline Instances& instances() {
  static Instances all;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!peers::in_private_network()) {
      all.error = "no private network namespace";
      return;
    }
    if (!peers::obs_program()) {
      all.error = "OBS Studio is not installed";
      return;
    }
    // Both start side by side; each start waits for its own port.
    auto guarded = peers::RealObs::prepare({.password = kPassword});
    auto open = peers::RealObs::prepare({});
    if (!guarded || !open) {
      all.error = !guarded ? guarded.error().message : open.error().message;
      return;
    }
    if (auto l = (*guarded)->launch(); !l) all.error = l.error().message;
    if (auto l = (*open)->launch(); !l) all.error = l.error().message;
    if (auto w = (*guarded)->wait_until_listening(std::chrono::seconds(90)); !w) all.error = w.error().message;
    if (auto w = (*open)->wait_until_listening(std::chrono::seconds(90)); !w) all.error = w.error().message;
    all.guarded = std::move(*guarded);
    all.open = std::move(*open);
    if (!all.error.empty()) return;
    // OBS asks in a dialog before recording when no video source exists at all; a backdrop keeps it from asking.
    for (auto* obs : {all.open.get(), all.guarded.get()}) {
      auto client = connect_obs("127.0.0.1", obs->port(), obs == all.guarded.get() ? kPassword : "");
      if (!client) {
        all.error = client.error().message;
        return;
      }
      auto made = obs_request(*client, "CreateInput",
                              {{"sceneName", "Scene"},
                               {"inputName", "GC Backdrop"},
                               {"inputKind", "color_source_v3"},
                               {"inputSettings", {{"width", 320}, {"height", 180}}},
                               {"sceneItemEnabled", true}});
      if (!made) all.error = "create the backdrop: " + made.error().message;
    }
  });
  return all;
}

#define GC_REQUIRE_REAL_OBS()                                                        \
  do {                                                                               \
    if (!::gc::peers::in_private_network() || !::gc::peers::obs_program())           \
      GTEST_SKIP() << "real OBS needs a private network namespace and obs-studio";   \
    ASSERT_TRUE(::gc::obs::real::instances().error.empty()) << ::gc::obs::real::instances().error; \
  } while (0)

inline peers::RealObs& open_obs() { return *instances().open; }
inline peers::RealObs& guarded_obs() { return *instances().guarded; }

// OBS starts and stops its outputs on its own thread after answering: wait (bounded) for the state to show.
template <class Read>
bool eventually_active(Read read, bool wanted) {
  for (int i = 0; i < 100; ++i) {
    auto status = read();
    if (status && status->is_object() && status->value("outputActive", !wanted) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The tests' own set-up session: OBS on a loaded machine can take longer than 6 seconds to create a scene.
inline Result<ObsClient> connect_open() {
  return connect_obs("127.0.0.1", open_obs().port(), "", {.read_timeout = std::chrono::seconds(60)});
}

}  // namespace gc::obs::real
