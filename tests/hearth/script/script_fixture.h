#pragma once
// Shared pieces of the script host tests: an engine on a manual clock with a runtime whose
// error log is collected, a scratch directory, script bundles written in the test, and a
// bundle source that records every request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_bundle_source.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/engine.h"

namespace hearth::testing {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "hearth_script_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

// Writes a bundle of text assets (asset path → text).
inline void WriteBundle(const fs::path& file, const std::map<std::string, std::string>& assets) {
  kiln::BundleWriter writer;
  for (const auto& [path, text] : assets) writer.Add(path, kiln::AssetType::TextAsset, text);
  fs::create_directories(file.parent_path());
  ASSERT_FALSE(writer.WriteFile(file.string()));
}

class CountingBundleSource : public ScriptBundleSource {
 public:
  CountingBundleSource(std::string basePath, std::string updatePath)
      : inner_(std::move(basePath), std::move(updatePath)) {}
  std::shared_ptr<ScriptBundle> RequestBundle(const std::string& name) override {
    requests.push_back(name);
    return inner_.RequestBundle(name);
  }
  std::vector<std::string> requests;

 private:
  FileScriptBundleSource inner_;
};

class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() : engine_(Options()), runtime_(engine_) {
    subscription_ = engine_.log().OnMessage(
        [this](std::string_view text, std::string_view, kiln::LogType type) {
          if (type == kiln::LogType::Error) errors_.emplace_back(text);
        });
    source_ = std::make_shared<CountingBundleSource>(dir_.str(), "");
    LumoManager::Install({.basePath = dir_.str(), .bundles = source_});
  }

  // Objects go before the runtime whose state their components use.
  void TearDown() override {
    std::vector<kiln::Weak<kiln::GameObject>> roots;
    for (auto* o : engine_.AllObjects())
      if (!o->transform()->parent()) roots.emplace_back(o);
    for (auto& o : roots)
      if (auto* g = o.get()) engine_.DestroyImmediate(g);
  }

  kiln::EngineOptions Options() {
    kiln::EngineOptions o;
    o.clock = &clock_;
    o.input = &input_;
    o.logToStderr = false;
    return o;
  }

  kiln::lua::State& Lua() {
    LumoManager::CreateEnv();
    return *LumoManager::luaEnv();
  }

  void Frame(double dt = 0.1) {
    clock_.Advance(dt);
    engine_.Step();
  }

  std::vector<std::string> TakeErrors() { return std::exchange(errors_, {}); }

  ScratchDir dir_;
  std::vector<std::string> errors_;
  kiln::ManualClock clock_;
  kiln::ScriptedInput input_;
  kiln::Engine engine_;
  Runtime runtime_;
  kiln::Log::Subscription subscription_;
  std::shared_ptr<CountingBundleSource> source_;
};

}  // namespace hearth::testing
