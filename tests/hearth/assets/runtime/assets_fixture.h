/*
 * Gives each test its own engine, Runtime and pair of scratch roots, plus the means to fill the
 * roots and watch the result. A test names bundles and assets through ManifestBuilder, which turns
 * them into the index form, then merges that manifest directly or writes it into a bundle under
 * the base root. Loads started on the registry advance as frames are stepped, and logs_ collects
 * what the engine logs once the constructor has subscribed.
 */
#pragma once
// An asset registry on a manual-clock engine: bundles written to a scratch package root and
// update directory, manifests merged directly or shipped in manifest bundles, the engine
// bundle opener behind the version store, and the log captured.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "hearth/assets/assets.h"
#include "hearth/assets/nrbf/writer.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/engine.h"
#include "kiln/core/engine_fixture.h"

namespace hearth::test {

namespace fs = std::filesystem;
using resfw::AssetRequest;
using resfw::Assets;
using resfw::LoadState;
using Entry = std::tuple<std::string, kiln::AssetType, std::string>;

// A manifest built by bundle and asset name: Bundle("a.kiln3d", {"dep.kiln3d"}) and
// Asset("Assets/UI/Icon.png", "a.kiln3d").
class ManifestBuilder {
 public:
  ManifestBuilder& Bundle(const std::string& name, std::vector<std::string> deps = {}) {
    std::vector<std::int32_t> ids;
    // Dependencies take their ids before the bundle itself: on an empty builder, Bundle("main",
    // {"dep"}) gives dep 0 and main 1. A second call for the same name replaces its deps.
    for (auto& d : deps) ids.push_back(Index(d));
    m_.bundles[static_cast<size_t>(Index(name))].deps = ids;
    return *this;
  }
  ManifestBuilder& Asset(const std::string& path, const std::string& bundle) {
    auto slash = path.rfind('/');
    std::string dir = path.substr(0, slash);
    auto it = std::find(m_.dirs.begin(), m_.dirs.end(), dir);
    // insert returns an iterator to the new element, so it stays valid if the vector reallocates.
    // Index below grows only bundles, never dirs.
    if (it == m_.dirs.end()) it = m_.dirs.insert(m_.dirs.end(), dir);
    m_.assets.push_back(
        {path.substr(slash + 1), Index(bundle), static_cast<std::int32_t>(it - m_.dirs.begin())});
    return *this;
  }
  const Manifest& manifest() const { return m_; }

 private:
  // Finds the bundle by exact name or appends it, so id and position in the table are equal.
  std::int32_t Index(const std::string& name) {
    for (size_t i = 0; i < m_.bundles.size(); ++i)
      if (m_.bundles[i].name == name) return static_cast<std::int32_t>(i);
    m_.bundles.push_back({name, static_cast<std::int32_t>(m_.bundles.size()), {}, 0, ""});
    return static_cast<std::int32_t>(m_.bundles.size() - 1);
  }
  Manifest m_;
};

class AssetsTest : public kiln::testing::EngineTest {
 protected:
  AssetsTest() : runtime_(engine_) {
    // The process id separates test processes running side by side, and the counter separates
    // tests within one process.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("hearth_assets_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir_ / "base");
    fs::create_directories(dir_ / "update");
    resfw::Versions::Install({.bundleOpener = std::make_shared<resfw::EngineBundleOpener>()});
    Assets::basePath() = (dir_ / "base").string() + "/";
    Assets::updatePath() = (dir_ / "update").string() + "/";
    logSub_ = engine_.log().OnMessage([this](std::string_view text, std::string_view,
                                             kiln::LogType) { logs_.emplace_back(text); });
  }
  ~AssetsTest() override {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string base() const { return Assets::basePath(); }

  void WriteBundle(const std::string& name, const std::vector<Entry>& entries,
                   bool inUpdate = false) {
    kiln::BundleWriter w;
    for (const auto& [path, type, data] : entries) w.Add(path, type, std::string_view(data));
    fs::path to = dir_ / (inUpdate ? "update" : "base") / name;
    fs::create_directories(to.parent_path());
    // WriteFile returns a value only on failure. ASSERT leaves just this helper, so the calling
    // test runs on.
    ASSERT_FALSE(w.WriteFile(to.string()).has_value());
  }
  // A manifest bundle holding `manifest` as the text asset `assetName`.
  void WriteManifestBundle(const std::string& bundle, const std::string& assetName,
                           const Manifest& manifest) {
    auto bytes = nrbf::WriteManifest(manifest);
    kiln::BundleWriter w;
    w.Add(assetName, kiln::AssetType::TextAsset, bytes);
    ASSERT_FALSE(w.WriteFile((dir_ / "base" / bundle).string()).has_value());
  }

  Assets* Registry() {
    Assets* a = Assets::Instance();
    EXPECT_NE(a, nullptr);
    return a;
  }
  // The default step, 1/32, is exact in binary, so 32 frames add up to one second without
  // rounding.
  void Frames(int n, double dt = 1.0 / 32) {
    for (int i = 0; i < n; ++i) Frame(dt);
  }
  // Steps until `done` or `limit` frames; answers the frames run.
  template <class F>
  int FramesUntil(F done, int limit = 200) {
    // Tests done before stepping, so a finished condition costs 0 frames. Reaching the limit is no
    // failure here; callers check the outcome themselves.
    int n = 0;
    while (!done() && n < limit) {
      Frame(1.0 / 32);
      ++n;
    }
    return n;
  }
  // Compares whole messages; a prefix or substring needs a loop over logs_.
  bool Logged(std::string_view text) const {
    return std::find(logs_.begin(), logs_.end(), text) != logs_.end();
  }
  int CountLogged(std::string_view text) const {
    return static_cast<int>(std::count(logs_.begin(), logs_.end(), text));
  }

  Runtime runtime_;
  fs::path dir_;
  std::vector<std::string> logs_;
  // Declared after logs_ and so destroyed before it, since the handler appends there through this.
  kiln::Log::Subscription logSub_;
};

}  // namespace hearth::test
