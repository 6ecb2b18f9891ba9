// Web bundle and web asset requests against an in-process content server with faults: a
// missing file, a connection cut mid-body and a corrupted body each end with the error text
// of its kind, on the request, on every asset waiting for the bundle and in every listener.

#include <chrono>
#include <map>

#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/http_server.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/util/platform_utility.h"

namespace hearth::test {
namespace {

using kiln::AssetType;

constexpr const char* kNetworkProblem = "网络问题或文件缺失";

class WebRequestsTest : public AssetsTest {
 protected:
  WebRequestsTest() : cdn_(dir_ / "cdn"), platform_(PlatformUtility::PlatformName().value_or("")) {
    fs::create_directories(cdn_ / platform_);
  }
  ~WebRequestsTest() override { server_.Stop(); }

  void Serve(const std::vector<std::string>& faultSpecs) {
    std::string error;
    auto content = serve::ContentServer::Create(cdn_.string(), error);
    ASSERT_TRUE(content) << error;
    auto faults = std::make_shared<serve::Faults>();
    for (const auto& text : faultSpecs) {
      auto fault = serve::ParseFault(text, error);
      ASSERT_TRUE(fault) << error;
      faults->Add(*fault);
    }
    server_.AddHandler(std::move(content));
    server_.AddFilter(faults);
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  std::string Root() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/"; }
  // The URL path of a file the content server holds for this platform.
  std::string ServedPath(const std::string& name) const { return "/" + platform_ + "/" + name; }

  void WriteServedBundle(const std::string& name, const std::vector<Entry>& entries) {
    kiln::BundleWriter w;
    for (const auto& [path, type, data] : entries) w.Add(path, type, std::string_view(data));
    ASSERT_FALSE(w.WriteFile((cdn_ / platform_ / name).string()).has_value());
  }
  void WriteServedFile(const std::string& name, std::string_view bytes) {
    std::ofstream(cdn_ / platform_ / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Frames, with real time for the transfers, until `done` (a hang guard, not a timing check).
  template <class F>
  bool RunUntil(F done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      WebPump::Requests().Wait(std::chrono::milliseconds(2));
      Frame(1.0 / 32);
    }
    return done();
  }

  // A request with a listener that records the error it was called with.
  struct Watched {
    std::shared_ptr<AssetRequest> request;
    std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
  };
  static Watched Watch(std::shared_ptr<AssetRequest> request) {
    Watched w{std::move(request)};
    w.request->AddListener([heard = w.heard](AssetRequest& r) { heard->push_back(r.error()); });
    return w;
  }

  fs::path cdn_;
  std::string platform_;
  serve::HttpServer server_;
};

// Content-server bundles: each asset request waits on its bundle's web request (and on those
// of its dependencies), so a failed download fails them all with the bundle's text.
TEST_F(WebRequestsTest, BundleFailuresReachTheBundleRequestAndEveryWaitingAsset) {
  const std::string fineDep = "fine.kiln3d";
  for (const char* name : {"cut.kiln3d", "corrupt.kiln3d", fineDep.c_str(), "needs.kiln3d"}) {
    WriteServedBundle(name, {{"Assets/A/one.txt", AssetType::TextAsset, std::string(4000, 'x')},
                             {"Assets/A/two.txt", AssetType::TextAsset, "two"}});
  }
  Serve({"cut:" + ServedPath("cut.kiln3d") + ":100", "corrupt:" + ServedPath("corrupt.kiln3d")});
  auto config = std::make_shared<EnvConfig>();
  config->loadAssetBundleFromCDN = true;
  config->resServerUrl = Root();
  EnvConfig::SetInstance(config);

  const std::map<std::string, std::string> dirOf = {{"missing.kiln3d", "Assets/Missing"},
                                                    {"cut.kiln3d", "Assets/Cut"},
                                                    {"corrupt.kiln3d", "Assets/Corrupt"},
                                                    {"needs.kiln3d", "Assets/Needs"}};
  ManifestBuilder m;
  for (const auto& [bundle, dir] : dirOf)
    m.Asset(dir + "/one.txt", bundle).Asset(dir + "/two.txt", bundle);
  m.Bundle("needs.kiln3d", {fineDep, "missing.kiln3d"});
  Assets::OnLoadManifest(m.manifest());
  Registry();

  auto url = [&](const std::string& bundle) { return config->cdnUrl() + bundle; };
  struct Case {
    std::string bundle;  // whose web request fails
    std::string dir;     // the assets that wait on it
    std::string error;   // "" : engine error + kNetworkProblem + URL, checked below
  };
  const std::vector<Case> cases = {
      {"missing.kiln3d", "Assets/Missing",
       "HTTP/1.1 404 Not Found" + std::string(kNetworkProblem) + url("missing.kiln3d")},
      {"cut.kiln3d", "Assets/Cut", ""},
      {"corrupt.kiln3d", "Assets/Corrupt", url("corrupt.kiln3d") + " AB包为空"},
      {"missing.kiln3d", "Assets/Needs",
       "HTTP/1.1 404 Not Found" + std::string(kNetworkProblem) + url("missing.kiln3d")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Watched one = Watch(Assets::LoadAsset(c.dir + "/one.txt", AssetType::TextAsset, true));
    Watched two = Watch(Assets::LoadAsset(c.dir + "/two.txt", AssetType::TextAsset, true));
    ASSERT_TRUE(RunUntil([&] { return !one.heard->empty() && !two.heard->empty(); }));
    auto bundle = Assets::requests().bundles().Find(c.bundle);
    ASSERT_NE(dynamic_cast<resfw::WebBundleRequest*>(bundle.get()), nullptr);
    const std::string error = bundle->error();
    if (c.error.empty()) {
      const std::string tail = kNetworkProblem + url(c.bundle);
      ASSERT_GT(error.size(), tail.size());
      EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(Logged(error)) << error;
    EXPECT_EQ(one.request->error(), error);
    EXPECT_EQ(two.request->error(), error);
    EXPECT_EQ(*one.heard, std::vector<std::string>{error});
    EXPECT_EQ(*two.heard, std::vector<std::string>{error});
    EXPECT_EQ(one.request->asset, nullptr);
  }
  // The other dependency of needs.kiln3d still loaded; only the failing one failed its waiters.
  auto fine = Assets::requests().bundles().Find(fineDep);
  EXPECT_TRUE(fine->error().empty()) << fine->error();
  EXPECT_NE(fine->assetBundle(), nullptr);
}

TEST_F(WebRequestsTest, AssetFailuresReachTheRequestAndItsListeners) {
  WriteServedFile("note.txt", std::string(5000, 'n'));
  WriteServedFile("cut.txt", std::string(5000, 'c'));
  WriteServedFile("pic.png", std::string(3000, 'p'));
  Serve({"cut:" + ServedPath("cut.txt") + ":100", "corrupt:" + ServedPath("pic.png")});
  Registry();
  const std::string at = Root() + platform_ + "/";

  Watched ok = Watch(Assets::LoadExternalAsset(at + "note.txt", AssetType::TextAsset, 1));
  Watched missing = Watch(Assets::LoadExternalAsset(at + "none.txt", AssetType::TextAsset, 1));
  Watched cut = Watch(Assets::LoadExternalAsset(at + "cut.txt", AssetType::TextAsset, 1));
  Watched pic = Watch(Assets::LoadExternalAsset(at + "pic.png", AssetType::Texture2D, 1));
  ASSERT_TRUE(RunUntil([&] {
    for (const Watched* w : {&ok, &missing, &cut, &pic})
      if (w->heard->empty()) return false;
    return true;
  }));
  EXPECT_TRUE(ok.request->error().empty()) << ok.request->error();
  EXPECT_EQ(ok.request->text, std::string(5000, 'n'));
  EXPECT_EQ(missing.request->error(), "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(cut.request->error().empty());
  EXPECT_TRUE(cut.request->text.empty());
  EXPECT_FALSE(pic.request->error().empty());
  EXPECT_EQ(pic.request->asset, nullptr);
  for (const Watched* w : {&ok, &missing, &cut, &pic}) {
    EXPECT_TRUE(w->request->isDone());
    EXPECT_EQ(*w->heard, std::vector<std::string>{w->request->error()});
  }
}

}  // namespace
}  // namespace hearth::test
