/*
 * Checks the application object of the engine, covering platform names, default settings and the
 * low-memory notification, and then the event type behind such notifications. The event tests
 * count calls to establish when a listener stops being called: when its owner is destroyed, when
 * its subscription is reset or goes out of scope, or on an explicit disconnect.
 */
#include "kiln/core/application.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "kiln/core/event.h"

namespace kiln::testing {
namespace {

TEST(RuntimePlatformNames, ParseExactNamesOnly) {
  const std::pair<const char*, RuntimePlatform> known[] = {
      {"Android", RuntimePlatform::Android},
      {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
      {"WindowsPlayer", RuntimePlatform::WindowsPlayer},
      {"WindowsEditor", RuntimePlatform::WindowsEditor},
      {"OSXEditor", RuntimePlatform::OSXEditor},
      {"OSXPlayer", RuntimePlatform::OSXPlayer},
      {"WebGL", RuntimePlatform::WebGL},
      {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
  };
  for (auto& [name, p] : known) {
    EXPECT_EQ(ParseRuntimePlatform(name), p) << name;
    EXPECT_EQ(RuntimePlatformName(p), name);
  }
  // Wrong case, a shortened name and a trailing space are all refused, so nothing is trimmed or
  // guessed.
  for (const char* bad : {"android", "", "Linux", "WebGL "})
    EXPECT_FALSE(ParseRuntimePlatform(bad).has_value()) << bad;
}

TEST_F(EngineTest, ApplicationDefaultsAndSwitches) {
  Application& app = engine_.application();
  EXPECT_EQ(app.platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_TRUE(app.isPlaying());
  EXPECT_FALSE(app.isEditor());
  app.SetPlatform(RuntimePlatform::Android);
  EXPECT_TRUE(app.isMobilePlatform());
  app.SetInternetReachability(NetworkReachability::NotReachable);
  // The numeric values 0 here and -1 below are part of what is checked, not just the enum names.
  EXPECT_EQ(static_cast<int>(app.internetReachability()), 0);
  app.SetSleepTimeout(SleepTimeout::NeverSleep);
  EXPECT_EQ(app.sleepTimeout(), -1);

  EngineOptions o = Options();
  o.packageRoot = "/pkg/";
  o.dataDirectory = "/data";
  o.platform = RuntimePlatform::WindowsEditor;
  Engine other(o);
  // The trailing slash of the package root is removed.
  EXPECT_EQ(other.application().packageRoot(), "/pkg");
  EXPECT_EQ(other.application().dataDirectory(), "/data");
  EXPECT_TRUE(other.application().isEditor());
}

TEST_F(EngineTest, LowMemoryListenersTiedToOwnersAndCancellableFromInside) {
  Application& app = engine_.application();
  int owned = 0, once = 0, kept = 0;
  auto* holder = engine_.CreateGameObject("holder");
  app.lowMemory.Connect(*holder, [&] { ++owned; });
  // Declared before the lambda so the listener can reset its own subscription while it is running.
  // The event must cope with losing a listener in the middle of a dispatch.
  Subscription self;
  self = app.lowMemory.Subscribe([&] {
    ++once;
    self.Reset();
  });
  // The subscription has to be kept in a variable, since letting it go ends the listening.
  auto keep = app.lowMemory.Subscribe([&] { ++kept; });
  app.RaiseLowMemory();
  engine_.DestroyImmediate(holder);
  app.RaiseLowMemory();
  {
    // `dropped` ends with this block, before the third raise, so its listener must not run.
    auto dropped = app.lowMemory.Subscribe([&] { ADD_FAILURE() << "dropped listener ran"; });
  }
  app.RaiseLowMemory();
  // Of three raises, the owned listener hears one because its holder is destroyed before the
  // second. The self-cancelling one also hears one, and the kept one hears all three.
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(kept, 3);
}

TEST(Events, ListenerAddedDuringDispatchWaitsForNextAndConnectionDisconnects) {
  Event<int> e;
  std::vector<int> seen;
  std::vector<Subscription> subs;
  // The size is 1 during the first dispatch, so the extra listener is added just once. Invoke(1)
  // records 1 and -1 without it; after the disconnect, Invoke(2) records 2 and then 20 from the
  // new listener.
  subs.push_back(e.Subscribe([&](int v) {
    seen.push_back(v);
    if (subs.size() == 1) subs.push_back(e.Subscribe([&](int w) { seen.push_back(w * 10); }));
  }));
  Object owner;
  Connection c = e.Connect(owner, [&](int v) { seen.push_back(-v); });
  e.Invoke(1);
  c.Disconnect();
  e.Invoke(2);
  EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, 20}));
}

}  // namespace
}  // namespace kiln::testing
