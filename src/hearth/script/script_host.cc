#include "hearth/script/script_host.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include "hearth/assets/assets.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/settings.h"
#include "hearth/script/asset_script_bundles.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/versions.h"
#include "kiln/audio/audio_mixer.h"
#include "kiln/core/engine.h"

namespace hearth {

bool IsScriptError(std::string_view text) {
  static constexpr std::string_view kScriptErrorPrefixes[] = {
      "luaUpdate err : ", "luaLateUpdate err : ", "luaFixedUpdate err : ",
      "Message Analysis Error: ", "script error: "};
  for (std::string_view prefix : kScriptErrorPrefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

namespace {

namespace fs = std::filesystem;

struct MainChunk {
  std::string code;
  std::string chunkName;
  std::string dir;                // plain modules next to the file are found there
  std::vector<std::string> args;  // arg[0], arg[1], ...
  bool loadManifests = false;     // the registry runs over a package
};

// Loads the package's manifests when there is a package, starts the script host, then runs the
// main chunk, as the game manager does with its module.
class ScriptBoot : public kiln::Component {
 public:
  explicit ScriptBoot(MainChunk main) : main_(std::move(main)) {}

 protected:
  void Start() override { StartRoutine(Boot()); }

 private:
  kiln::Routine Boot() {
    if (main_.loadManifests) co_await resfw::Assets::InitManifest(false);
    co_await LumoManager::Start([this] { RunMain(); });
  }

  void RunMain() {
    kiln::lua::State& lua = *LumoManager::luaEnv();
    try {
      // Plain modules next to the script are found by Lua's own searchers, C modules too (an
      // empty cpath would make a failed require list "no file ''" twice).
      auto package = lua.GetTable("package");
      package->Set("path", main_.dir + "/?.lua;" + main_.dir + "/?/init.lua");
      package->Set("cpath", main_.dir + "/?.so");
      SetArg(lua);
      (void)lua.DoBuffer(main_.code, main_.chunkName);
    } catch (const kiln::lua::ScriptError& e) {
      engine().log().Error("script error: " + e.message() + "\n" + e.traceback());
    }
  }

  // As Lua's own interpreter does: the file at 0, its arguments from 1.
  void SetArg(kiln::lua::State& lua) {
    lua_State* L = lua.get();
    lua_createtable(L, static_cast<int>(main_.args.size()), 0);
    for (size_t i = 0; i < main_.args.size(); ++i) {
      lua_pushlstring(L, main_.args[i].data(), main_.args[i].size());
      lua_rawseti(L, -2, static_cast<lua_Integer>(i));
    }
    lua_setglobal(L, "arg");
  }

  MainChunk main_;
};

}  // namespace

int RunScript(const ScriptRunOptions& options) {
  const bool usePackage = !options.packageDir.empty();
  if (usePackage && options.dataDir.empty()) {
    std::cerr << "hearth script: --package needs --data (the registry's update directory)\n";
    return 2;
  }
  std::error_code ec;
  if (usePackage && !fs::is_directory(options.packageDir, ec)) {
    std::cerr << "hearth script: no package directory " << options.packageDir << "\n";
    return 2;
  }
  Settings settings;
  std::vector<std::string> settingsFiles;
  if (usePackage) {
    const std::string packaged = (fs::path(options.packageDir) / "settings.json").string();
    if (fs::exists(packaged, ec)) settingsFiles.push_back(packaged);
  }
  if (!options.settingsFile.empty()) settingsFiles.push_back(options.settingsFile);
  for (const std::string& file : settingsFiles) {
    if (auto error = ApplySettingsFile(file, settings)) {
      std::cerr << "hearth script: " << file << ": " << *error << "\n";
      return 2;
    }
  }
  std::ifstream in(options.file, std::ios::binary);
  if (!in) {
    std::cerr << "hearth script: cannot read " << options.file << "\n";
    return 2;
  }
  std::string code(std::istreambuf_iterator<char>(in), {});
  const fs::path script = fs::absolute(options.file, ec);
  const std::string dir = script.parent_path().string();
  if (!options.dataDir.empty()) fs::create_directories(options.dataDir, ec);

  kiln::EngineOptions engineOptions;
  engineOptions.packageRoot = usePackage ? fs::absolute(options.packageDir, ec).string() : dir;
  engineOptions.dataDirectory = options.dataDir;
  engineOptions.clock = options.clock;
  engineOptions.logToStderr = options.logToStderr;
  kiln::Engine engine(engineOptions);
  engine.log().SetStderrLevel(options.stderrLevel);
  if (options.fps > 0) engine.application().SetTargetFrameRate(options.fps);
  Runtime runtime(engine, settings);
  EnvConfig::SetInstance(std::make_shared<EnvConfig>());
  // Sound is mixed through the loopback device, so sources play and end as on a phone.
  std::string audioError;
  auto mixer = kiln::AudioMixer::Create(engine, {}, audioError);
  if (!mixer) engine.log().Warning(audioError);

  LumoState& lumo = LumoManager::state();
  lumo.config.scriptOrigin = kiln::lua::ScriptOrigin::Local;
  if (usePackage) {
    resfw::Assets::Instance();
    resfw::Assets::Initialize();
    resfw::Versions::Install({.bundleOpener = std::make_shared<resfw::EngineBundleOpener>()});
    lumo.config.basePath = resfw::Assets::basePath();
    lumo.config.bundles = std::make_shared<AssetScriptBundleSource>();
  } else {
    lumo.config.basePath = dir + "/";
    lumo.config.bundles = std::make_shared<FileScriptBundleSource>(
        lumo.config.basePath, options.dataDir.empty() ? "" : options.dataDir + "/");
  }

  bool failed = false;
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
  MainChunk main{
      std::move(code), "@" + script.filename().string(), dir, {options.file}, usePackage};
  main.args.insert(main.args.end(), options.args.begin(), options.args.end());
  manager->AddComponent<ScriptBoot>(std::move(main));

  engine.Run(options.frames, options.seconds);
  // The pump and the tick component use runtime state: they go before the runtime does.
  engine.DestroyImmediate(manager);
  return failed ? 1 : 0;
}

}  // namespace hearth
