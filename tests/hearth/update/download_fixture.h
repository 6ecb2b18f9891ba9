#pragma once
// Fixture of the download tests: an engine on a manual clock with a runtime on it, a content
// server in-process (hearth-serve's library) over a temporary directory, with faults and a
// record of every request as it arrives (path and Range header), and a message box that
// tests close by hand.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/http_server.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/downloader.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/versions.h"
#include "kiln/core/engine.h"

namespace hearth::test {

class FakeMessageBox final : public resfw::MessageBox {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& okTxt,
            const std::string& noTxt) override {
    shown.push_back({title, message, okTxt, noTxt});
    visible_ = true;
  }
  bool visible() const override { return visible_; }
  bool isOk() const override { return ok_; }
  void Close(bool ok) {
    visible_ = false;
    ok_ = ok;
  }
  std::vector<std::array<std::string, 4>> shown;

 private:
  bool visible_ = false;
  bool ok_ = false;
};

struct SeenRequest {
  std::string path;
  std::string range;    // "" when the request had none
  std::string ifRange;  // the same for If-Range
};

// Records each request when it arrives and lets the next handler answer it.
class RequestRecorder final : public serve::HttpHandler {
 public:
  bool Handle(const serve::HttpRequest& request, serve::HttpResponse&) override {
    const std::string* range = request.headers.Find("Range");
    const std::string* ifRange = request.headers.Find("If-Range");
    std::lock_guard lock(mutex_);
    seen_.push_back({request.path, range ? *range : "", ifRange ? *ifRange : ""});
    // On the server's thread, before the file is answered: a test may change it here.
    if (onRequest) onRequest(request, seen_.size());
    return false;
  }
  std::function<void(const serve::HttpRequest&, std::size_t count)> onRequest;
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> RangesOf(const std::string& path) {
    std::vector<std::string> out;
    for (auto& r : seen())
      if (r.path == path) out.push_back(r.range);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    clock.SetAdvancePerFrame(1.0 / 60);
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() /
          ("hearth-download-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir / "cdn");
    std::filesystem::create_directories(dir / "data");
    sub = engine.log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
      (t == kiln::LogType::Error ? errors : infos).emplace_back(text);
    });
    auto& config = resfw::Versions::state().config;
    config.updatePath = (dir / "data").string() + "/";
    resfw::Versions::Install({.messageBox = box});
    downloader = engine.CreateGameObject("Downloader")->AddComponent<resfw::Downloader>();
  }
  ~DownloadTest() override {
    engine.DestroyImmediate(downloader->gameObject());
    server.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void Serve(const std::vector<std::string>& faultSpecs = {}) {
    std::string error;
    auto content = serve::ContentServer::Create((dir / "cdn").string(), error);
    ASSERT_TRUE(content) << error;
    auto faults = std::make_shared<serve::Faults>();
    for (auto& text : faultSpecs) {
      auto fault = serve::ParseFault(text, error);
      ASSERT_TRUE(fault) << error;
      faults->Add(*fault);
    }
    server.AddHandler(recorder);
    server.AddHandler(std::move(content));
    server.AddFilter(faults);
    ASSERT_TRUE(server.Start(error)) << error;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/" + name;
  }

  // A server file of `size` pseudo-random bytes; answers its content.
  std::string ServerFile(const std::string& name, std::size_t size, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    WriteFile(dir / "cdn" / name, bytes);
    return bytes;
  }
  static void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Data(const std::string& name) const {
    std::ifstream in(dir / "data" / name, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string SavePath(const std::string& name) const { return (dir / "data" / name).string(); }
  static std::string Crc(const std::string& bytes) {
    return resfw::HashUtility::GetCRC32Hash(bytes);
  }

  // Adds the server file `name` to the downloader under the same name.
  void Add(const std::string& name, const std::string& bytes) {
    downloader->AddDownload(Url(name), name, SavePath(name), Crc(bytes),
                            static_cast<std::int64_t>(bytes.size()));
  }

  // One frame, after giving the transfers a moment of real time.
  void Frame() {
    WebPump::Requests().Wait(std::chrono::milliseconds(2));
    engine.Step();
  }
  // Frames until `done` holds; false after `maxFrames` (a hang guard, not a timing check).
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  hearth::Runtime rt{engine};
  std::vector<std::string> errors;
  std::vector<std::string> infos;
  kiln::Log::Subscription sub;
  std::shared_ptr<FakeMessageBox> box = std::make_shared<FakeMessageBox>();
  std::shared_ptr<RequestRecorder> recorder = std::make_shared<RequestRecorder>();
  serve::HttpServer server;
  std::filesystem::path dir;
  resfw::Downloader* downloader = nullptr;
};

}  // namespace hearth::test
