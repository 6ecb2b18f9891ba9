#include "hearth/update/network_monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "kiln/core/engine.h"

namespace hearth::resfw {
namespace {

using kiln::NetworkReachability;

class Changes final : public INetworkMonitorListener {
 public:
  void OnReachablityChanged(NetworkReachability r) override { seen.push_back(r); }
  std::vector<NetworkReachability> seen;
};

class NetworkMonitorTest : public ::testing::Test {
 protected:
  NetworkMonitorTest() {
    monitor = engine.CreateGameObject("Downloader")->AddComponent<NetworkMonitor>();
    monitor->listener = &changes;
  }
  void Set(NetworkReachability r) { engine.application().SetInternetReachability(r); }
  void Frames(int n, double dt = 0.1) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(dt);
      engine.Step();
    }
  }

  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Changes changes;
  NetworkMonitor* monitor = nullptr;
};

// A change is told once, at the first sample after it; a flap between samples goes unseen.
TEST_F(NetworkMonitorTest, ChangesAreToldOncePerSample) {
  Frames(1);
  ASSERT_TRUE(monitor->started());
  EXPECT_EQ(monitor->reachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  Set(NetworkReachability::NotReachable);
  Frames(2);  // 0.2 s: no sample yet
  EXPECT_TRUE(changes.seen.empty());
  Frames(4);
  EXPECT_EQ(changes.seen, (std::vector{NetworkReachability::NotReachable}));
  Set(NetworkReachability::ReachableViaCarrierDataNetwork);
  Frames(1);
  Set(NetworkReachability::NotReachable);  // back before the next sample
  Frames(6);
  EXPECT_EQ(changes.seen.size(), 1u);
}

// Stopped, it tells nothing; restarted, it samples from the restart on against the value it
// last knew.
TEST_F(NetworkMonitorTest, StopAndRestart) {
  Frames(1);
  monitor->Stop();
  Set(NetworkReachability::NotReachable);
  Frames(10);
  EXPECT_TRUE(changes.seen.empty());
  EXPECT_FALSE(monitor->started());
  monitor->Restart();
  Frames(3);  // 0.3 s after the restart
  EXPECT_TRUE(changes.seen.empty());
  Frames(3);
  EXPECT_EQ(changes.seen, (std::vector{NetworkReachability::NotReachable}));
}

}  // namespace
}  // namespace hearth::resfw
