// Starting OBS on demand, against a real OBS Studio that is not running yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "model/obs_config.hpp"
#include "obs/obs_start.hpp"
#include "real_obs_fixture.hpp"

namespace gc::obs::real {
namespace {

// Starting OBS on demand: the probe fails, OBS is launched and waited for.
struct PreparedObs : ObsProgram {
  peers::RealObs& obs;
  explicit PreparedObs(peers::RealObs& o) : obs(o) {}
  std::optional<std::filesystem::path> find_executable() override { return peers::obs_program(); }
  bool running() override { return obs.running(); }
  Result<std::filesystem::path> launch() override {
    GC_TRY_VOID(obs.launch());
    return *peers::obs_program();
  }
};

TEST(RealObsStart, obs_not_running_is_started_and_connected) {
  GC_REQUIRE_REAL_OBS();
  auto prepared = peers::RealObs::prepare({});
  ASSERT_TRUE(prepared) << prepared.error().message;
  ObsSlot slot;
  model::ObsConfig config;
  config.port = (*prepared)->port();
  SharedObs obs{slot, [&] { return config; }, [](const model::ObsConfig&) -> Result<void> { return {}; }};
  PreparedObs program(**prepared);
  // A loaded machine may need longer than the streamer's 8 seconds for OBS to come up.
  auto report = obs_ensure_running(obs, program, {}, std::chrono::seconds(90));
  EXPECT_TRUE(report.launched);
  EXPECT_TRUE(report.connected) << report.error.value_or("") << "\n" << (*prepared)->log_tail();
  EXPECT_TRUE(report.running);
  EXPECT_EQ(report.executable, peers::obs_program());
  EXPECT_TRUE(slot.client);
}

}  // namespace
}  // namespace gc::obs::real
