/*
 * Checks how the facade finds or creates the one object that carries the managers, and which
 * managers StartUp puts on it. Empty components stand in for the version and network managers and
 * are passed in through Install as factories. The channel in the published EnvConfig decides
 * whether an SDK manager is added, so it has to be published before StartUp runs. StartUp(true)
 * stops at the version manager when there is one; StartUp(false) goes on to the network and game
 * managers.
 */
#include "hearth/boot/app_facade.h"

#include <gmock/gmock.h>

#include "hearth/boot/boot_fixture.h"
#include "hearth/boot/game_manager.h"
#include "hearth/diag/sdk_manager.h"

namespace hearth::testing {
namespace {

// Empty final types are enough, since managers are looked up by component type and the tests ask
// only whether they are present.
class VersionManagerDouble final : public kiln::Component {};
class NetManagerDouble final : public kiln::Component {};

class AppFacadeTest : public BootTest {
 protected:
  // Starts from a channel that does want an SDK manager; the test for "nosdk" replaces it.
  AppFacadeTest() { PublishChannel("android"); }
  // A new record is published as a whole instead of changing the current one, so other settings
  // return to their defaults.
  void PublishChannel(const std::string& channel) {
    auto config = std::make_shared<EnvConfig>();
    config->channel = channel;
    EnvConfig::SetInstance(config);
  }
  AppFacade& facade() { return AppFacade::Instance(); }
  kiln::GameObject* manager() { return facade().AppGameManager(); }
};

TEST_F(AppFacadeTest, TheManagerObjectIsCreatedOnceAndSurvivesSceneLoads) {
  kiln::GameObject* g = manager();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name(), "GameManager");
  EXPECT_EQ(manager(), g);
  // Being in the persistent scene is what lets the object outlive a scene load.
  EXPECT_EQ(g->scene(), engine->scenes().persistentScene());
}

TEST_F(AppFacadeTest, AnExistingGameManagerObjectIsUsedAsItIs) {
  kiln::GameObject* existing = engine->CreateGameObject("GameManager");
  kiln::Scene* scene = existing->scene();
  // An object found by name is adopted and stays in its own scene; only one the facade creates is
  // moved to the persistent scene.
  EXPECT_EQ(manager(), existing);
  EXPECT_EQ(existing->scene(), scene);
  EXPECT_NE(existing->scene(), engine->scenes().persistentScene());
}

TEST_F(AppFacadeTest, ManagersAreAddedOnceFoundAndRemoved) {
  auto* a = facade().AddManager<NetManagerDouble>();
  // Adding again returns the existing component, so callers may repeat AddManager without checking
  // first.
  EXPECT_EQ(facade().AddManager<NetManagerDouble>(), a);
  EXPECT_EQ(facade().GetManager<NetManagerDouble>(), a);
  EXPECT_EQ(manager()->GetComponents<NetManagerDouble>().size(), 1u);
  facade().RemoveManager<NetManagerDouble>();
  EXPECT_EQ(facade().GetManager<NetManagerDouble>(), nullptr);
  facade().RemoveManager<NetManagerDouble>();  // nothing left: no effect
}

TEST_F(AppFacadeTest, StartUpTwiceLeavesOneSdkManagerAndRunsTheUpdateThenTheGame) {
  facade().Install({.versionManager = ManagerFactory::Of<VersionManagerDouble>(),
                    .netManager = ManagerFactory::Of<NetManagerDouble>()});
  // With an update check requested and a version manager installed, the start halts there: the
  // network and game managers must not exist yet.
  facade().StartUp(true);
  EXPECT_NE(facade().GetManager<VersionManagerDouble>(), nullptr);
  EXPECT_EQ(facade().GetManager<NetManagerDouble>(), nullptr);
  EXPECT_EQ(facade().GetManager<GameManager>(), nullptr);
  // The second call plays the part of the finished update. It goes through the SDK step again,
  // which is why the count below has to stay at one.
  facade().StartUp(false);
  EXPECT_EQ(manager()->GetComponents<SDKManager>().size(), 1u);
  EXPECT_NE(facade().GetManager<NetManagerDouble>(), nullptr);
  EXPECT_NE(facade().GetManager<GameManager>(), nullptr);
}

TEST_F(AppFacadeTest, NoSdkChannelAddsNoSdkManager) {
  // Must come before StartUp, which reads the channel from the published record.
  PublishChannel("nosdk");
  facade().StartUp(false);
  EXPECT_EQ(facade().GetManager<SDKManager>(), nullptr);
  EXPECT_NE(facade().GetManager<GameManager>(), nullptr);
}

TEST_F(AppFacadeTest, WithoutAnUpdateControllerTheCheckIsLoggedAndTheGameStarts) {
  // No Install call comes first, so there is no factory for the version manager, and StartUp(true)
  // falls back to starting the game instead of waiting for an update.
  facade().StartUp(true);
  EXPECT_TRUE(
      HasLine("E VersionManager is not available: starting the game without the update check"));
  EXPECT_NE(facade().GetManager<GameManager>(), nullptr);
}

}  // namespace
}  // namespace hearth::testing
