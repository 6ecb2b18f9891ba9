/*
 * Builds an engine around one script file, runs its frame loop and turns the outcome into an exit
 * code. RunScript reads the settings and the script first, then sets up engine, runtime and Lua
 * configuration, and last adds the manager object whose ScriptBoot component starts the host and
 * runs the code. Script errors travel through the engine log, where a subscription recognises them
 * by prefix, records the failure and asks the application to quit.
 */
#include "hearth/script/script_host.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/settings.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;

// These must match the logged text exactly, including the spaces. An error logged with a prefix
// that is not listed here neither ends the run nor changes its exit code.
constexpr std::string_view kScriptErrorPrefixes[] = {
    "luaUpdate err : ", "luaLateUpdate err : ", "luaFixedUpdate err : ", "Message Analysis Error: ",
    "script error: "};

bool IsScriptError(std::string_view text) {
  for (std::string_view prefix : kScriptErrorPrefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

// Starts the script host, then runs the main chunk, as the game manager does with its module.
class ScriptBoot : public kiln::Component {
 public:
  ScriptBoot(std::string code, std::string chunkName, std::string scriptDir)
      : code_(std::move(code)), chunkName_(std::move(chunkName)), dir_(std::move(scriptDir)) {}

 protected:
  void Start() override {
    StartRoutine(LumoManager::Start([this] { RunMain(); }));
  }

 private:
  // The search path is set before the chunk runs, so its top-level require calls already use it:
  // with dir_ "/game", require("a.b") tries /game/a/b.lua, then /game/a/b/init.lua.
  void RunMain() {
    kiln::lua::State& lua = *LumoManager::luaEnv();
    try {
      // Plain modules next to the script are found by Lua's own searcher.
      auto package = lua.GetTable("package");
      package->Set("path", dir_ + "/?.lua;" + dir_ + "/?/init.lua");
      package->Set("cpath", "");
      (void)lua.DoBuffer(code_, chunkName_);
    } catch (const kiln::lua::ScriptError& e) {
      // The "script error: " prefix is what makes the subscription in RunScript stop the run; the
      // exception itself goes no further.
      engine().log().Error("script error: " + e.message() + "\n" + e.traceback());
    }
  }

  std::string code_;
  std::string chunkName_;
  std::string dir_;
};

}  // namespace

int RunScript(const ScriptRunOptions& options) {
  Settings settings;
  if (!options.settingsFile.empty()) {
    if (auto error = ApplySettingsFile(options.settingsFile, settings)) {
      std::cerr << "hearth script: " << *error << "\n";
      return 2;
    }
  }
  std::ifstream in(options.file, std::ios::binary);
  if (!in) {
    std::cerr << "hearth script: cannot read " << options.file << "\n";
    return 2;
  }
  std::string code(std::istreambuf_iterator<char>(in), {});
  std::error_code ec;
  // Made absolute first because a bare "main.lua" has an empty parent path; run from /game it
  // gives the directory "/game".
  const fs::path script = fs::absolute(options.file, ec);
  const std::string dir = script.parent_path().string();
  if (!options.dataDir.empty()) fs::create_directories(options.dataDir, ec);

  kiln::EngineOptions engineOptions;
  engineOptions.packageRoot = dir;
  engineOptions.dataDirectory = options.dataDir;
  engineOptions.clock = options.clock;
  engineOptions.logToStderr = options.logToStderr;
  kiln::Engine engine(engineOptions);
  if (options.fps > 0) engine.application().SetTargetFrameRate(options.fps);
  // Declared after the engine it refers to, so it is destroyed before it.
  Runtime runtime(engine, settings);
  EnvConfig::SetInstance(std::make_shared<EnvConfig>());

  LumoState& lumo = LumoManager::state();
  // The trailing slash is needed because the bundle source joins root and name as plain strings.
  // An empty data directory yields an empty update root, which turns the update lookup off.
  lumo.config.basePath = dir + "/";
  lumo.config.bundles = std::make_shared<FileScriptBundleSource>(
      lumo.config.basePath, options.dataDir.empty() ? "" : options.dataDir + "/");

  bool failed = false;
  // Subscribed before the manager exists, so errors from its components' first steps are seen too.
  auto subscription =
      engine.log().OnMessage([&](std::string_view text, std::string_view, kiln::LogType type) {
        if (type != kiln::LogType::Error || !IsScriptError(text)) return;
        failed = true;
        engine.application().Quit();
      });

  kiln::GameObject* manager = engine.CreateGameObject("GameManager");
  engine.DontDestroyOnLoad(manager);
  lumo.config.managerObject = manager;
  manager->AddComponent<NetPump>();
  // Lua reads a chunk name starting with "@" as a file name, so messages show "main.lua:12:"
  // rather than a quoted piece of source.
  manager->AddComponent<ScriptBoot>(std::move(code), "@" + script.filename().string(), dir);

  engine.Run(options.frames, options.seconds);
  // The pump and the tick component use runtime state: they go before the runtime does.
  engine.DestroyImmediate(manager);
  // Read after the manager is destroyed, so a script error logged during that teardown still gives
  // 1.
  return failed ? 1 : 0;
}

}  // namespace hearth
