// The assembled client: the boot hands over, the game manager starts the Lua host, the main
// script runs from its bundle and gets its frame ticks, and StartUp(false) adds the network pump.

#include "hearth/client/client_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "hearth/boot/app_facade.h"
#include "hearth/boot/game_init.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;

TEST(ClientServices, BootHandsOverToTheGameWhichRunsItsMainScriptWithTicks) {
  // The process id keeps parallel runs apart, and leftovers of an earlier run under the same id
  // are removed first.
  fs::path dir = fs::temp_directory_path() / ("hearth_client_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "package/lua");
  fs::create_directories(dir / "data");
  kiln::BundleWriter game;
  game.Add("Assets/Lua/Game/Game.lua", kiln::AssetType::TextAsset, R"(
    require 'Game.Helper'
    Game = { ticks = 0 }
    function Update(dt, unscaled) Game.ticks = Game.ticks + 1 end
    function Game.ClickEffect() end
    function Game.ResetClickEffect() end
  )");
  game.Add("Assets/Lua/Game/Helper.lua", kiln::AssetType::TextAsset, "helperLoaded = true");
  ASSERT_FALSE(game.WriteFile((dir / "package/lua/game.kiln3d").string()));

  kiln::ManualClock clock;
  {
    // Held by pointer because the Runtime needs a living Engine to be built, yet the Engine has to
    // go first. Plain scope order would destroy the Runtime first, so the block ends with an
    // explicit reset.
    auto owned = std::make_unique<kiln::Engine>(
        kiln::EngineOptions{.packageRoot = (dir / "package").string(),
                            .dataDirectory = (dir / "data").string(),
                            .platform = kiln::RuntimePlatform::Android,
                            .clock = &clock,
                            .logToStderr = false});
    kiln::Engine& engine = *owned;
    Runtime runtime(engine);
    ClientServices& client = InstallClientServices();
    GameInitValues values;
    values.config.centerServerUrl = "http://127.0.0.1:9";  // nothing listens: the boot goes on
    engine.CreateGameObject("Boot")->AddComponent<GameInit>(std::move(values), client.boot());
    // isLoad() is asked first, so the Lua field is read only once the host is up. The limit of
    // 2000 frames, about 67 s on the manual clock, turns a boot that never finishes into a failed
    // assertion instead of a hang.
    for (int i = 0; i < 2000 && !(LumoManager::isLoad() &&
                                  LumoManager::CallLuaField(std::string("Game"), "ticks"));
         ++i) {
      clock.Advance(1.0 / 30);
      engine.Step();
      // The manual clock moves without real time passing; this short wait gives web requests some.
      WebPump::Requests().Wait(std::chrono::milliseconds(1));
    }
    // The loop above may end with ticks still at 0, so five more frames are what guarantee the
    // count of at least 5 checked below.
    for (int i = 0; i < 5; ++i) {
      clock.Advance(1.0 / 30);
      engine.Step();
    }
    ASSERT_TRUE(LumoManager::isLoad());
    auto ticks = LumoManager::CallLuaField(std::string("Game"), "ticks");
    ASSERT_TRUE(ticks);
    EXPECT_GE(ticks->AsInteger(), 5) << "Update defined by the main script is bound";
    // Helper.lua sets this global, so it is true only if the require in Game.lua found that
    // module.
    auto helper = LumoManager::luaEnv()->DoString("return helperLoaded");
    ASSERT_EQ(helper.size(), 1u);
    EXPECT_TRUE(helper[0].AsBool()) << "require across modules of a bundle";
    EXPECT_TRUE(AppFacade::Instance().AppGameManager()->GetComponent<NetPump>());
    EXPECT_EQ(ClientRoots().basePath, (dir / "package").string() + "/");
    owned.reset();  // objects go while the runtime their callbacks reach is still there
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hearth
