// hearth fetch CDN_URL --data DIR [--settings FILE] [--fps N]: downloads "ver" from the
// content server directory CDN_URL, then every file it lists (from entry 1 on) into DIR
// through the Downloader in a real frame loop, and writes "ver" and the downloaded list.
// Files already complete (loose with the right length and CRC-32) are not fetched again;
// partial files resume. With `update.publicKey` in the settings the signed release comes first
// ("version", "release", "release.sig", all checked), and "ver" and every file are checked
// against it.
//
// Headless, the failure dialog after five failed attempts answers "cancel", which ends the
// run with exit 1 and the error. Without --fps the frames are uncapped; each frame then
// waits (at most 10 ms) for network activity instead of spinning.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "hearth/arguments.h"
#include "hearth/commands.h"
#include "hearth/content_check.h"
#include "hearth/progress_line.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/downloader.h"
#include "hearth/update/file_io.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/versions.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/web/web_form.h"
#include "kiln/web/web_request.h"

namespace fs = std::filesystem;

namespace hearth::client {
namespace {

using resfw::Versions;

constexpr int kListAttempts = 5;
constexpr std::size_t kReceiveBuffer = std::size_t{1} << 20;

class HeadlessMessageBox final : public resfw::MessageBox {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& okTxt,
            const std::string& noTxt) override {
    std::fprintf(stderr, "\nhearth fetch: dialog [%s] %s (%s / %s): answering %s\n", title.c_str(),
                 message.c_str(), okTxt.c_str(), noTxt.c_str(), noTxt.c_str());
  }
  bool visible() const override { return false; }
  bool isOk() const override { return false; }
};

// Each path segment percent-encoded, the separators kept.
std::string UrlPath(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto slash = name.find('/', start);
    out += kiln::UrlEncode(name.substr(start, slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

class EngineQuit final : public resfw::AppQuit {
 public:
  explicit EngineQuit(kiln::Engine& engine) : engine_(engine) {}
  void Quit() override { engine_.application().Quit(); }

 private:
  kiln::Engine& engine_;
};

class FetchRun {
 public:
  FetchRun(std::string cdn, fs::path data, int fps, kiln::LogType logLevel, Settings settings)
      : cdn_(std::move(cdn)), data_(std::move(data)), runtime_(engine_, std::move(settings)) {
    engine_.log().SetStderrLevel(logLevel);
    while (!cdn_.empty() && cdn_.back() == '/') cdn_.pop_back();
    if (fps > 0) {
      engine_.application().SetTargetFrameRate(fps);
    } else {
      // Subscribed before the pump, so each frame first waits for the network.
      idle_ = engine_.earlyUpdate.Subscribe(
          [] { WebPump::Requests().Wait(std::chrono::milliseconds(10)); });
    }
    // After the idle hook, which must run before the pump. Large reads take a third of the
    // kernel time off big files; three transfers at once keep it to a few MiB.
    WebPump::Requests().SetBufferSize(kReceiveBuffer);
    errorLog_ = engine_.log().OnMessage(
        [this](std::string_view text, std::string_view, kiln::LogType type) {
          if (type == kiln::LogType::Error) lastError_ = text;
        });
    auto& config = Versions::state().config;
    config.basePath = config.updatePath = data_.string() + "/";
    Versions::Install({.messageBox = std::make_shared<HeadlessMessageBox>(),
                       .quit = std::make_shared<EngineQuit>(engine_)});
  }

  int Run() {
    const fs::path verTmp = data_ / "ver.tmp";
    if (!resfw::ReleasePublicKey().empty() && !FetchRelease()) return 1;
    if (!FetchList(verTmp, Versions::Filename)) return 1;
    if (auto trust = resfw::CheckReleaseFile(Versions::Filename, verTmp); !trust) {
      std::fprintf(stderr, "hearth fetch: version list refused: %s\n",
                   trust.error().message.c_str());
      fs::remove(verTmp);
      return 1;
    }
    std::vector<resfw::VFile> list;
    try {
      list = Versions::LoadVersions(verTmp.string(), true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hearth fetch: %s\n", e.what());
      return 1;
    }
    Versions::GetDownloadedList();

    auto* downloader = engine_.CreateGameObject("Downloader")->AddComponent<resfw::Downloader>();
    std::size_t skipped = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
      const auto& f = list[i];
      const fs::path save = data_ / f.name;
      if (AlreadyComplete(f, save)) {
        ++skipped;
        continue;
      }
      downloader->AddDownload(cdn_ + "/" + UrlPath(f.name), f.name, save.string(), f.hash, f.len);
    }
    const std::size_t toFetch = downloader->downloads().size();
    std::fprintf(stderr, "hearth fetch: %zu files listed, %zu complete, %zu to download\n",
                 list.empty() ? 0 : list.size() - 1, skipped, toFetch);

    bool failed = false;
    cli::ProgressLine progress(stderr, ::isatty(STDERR_FILENO) != 0);
    const auto begun = std::chrono::steady_clock::now();
    downloader->onUpdate = [&progress, begun](std::int64_t position, std::int64_t size,
                                              float speed) {
      const std::chrono::duration<double> now = std::chrono::steady_clock::now() - begun;
      progress.Update(now.count(), position, size, speed);
    };
    downloader->onFinished = [this] { engine_.application().Quit(); };
    downloader->seams.startUpdate = [this, &failed] {
      failed = true;
      engine_.application().Quit();
    };
    const auto started = std::chrono::steady_clock::now();
    if (toFetch > 0) {
      downloader->StartDownload();
      engine_.Run();
    }
    progress.Finish();
    Versions::CheckAddDownloadedList(true);
    if (failed || downloader->started()) {
      std::fprintf(stderr, "hearth fetch: download failed: %s\n", lastError_.c_str());
      return 1;
    }
    // The list goes in last, on the device, once every file it names is.
    try {
      resfw::MoveFileDurably(verTmp, data_ / Versions::Filename);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hearth fetch: cannot write %s: %s\n",
                   (data_ / Versions::Filename).c_str(), e.what());
      return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "hearth fetch: %zu files, %s in %.2f s, %d frames\n", toFetch,
                 Utility::GetDisplaySize(downloader->GetDownloadSize()).c_str(), seconds,
                 engine_.time().frameCount());
    return 0;
  }

 private:
  // Checked by content, as `verify` does, so a fetch repairs a file damaged in place even
  // when the downloaded list still names it.
  static bool AlreadyComplete(const resfw::VFile& f, const fs::path& save) {
    return CheckLooseFile(save, f).state == FileCheck::State::Sound;
  }

  // With a key set: the signed release, which every file fetched is then checked against.
  bool FetchRelease() {
    const fs::path version = data_ / "version.fetch";
    const fs::path manifest = data_ / "release.fetch";
    const fs::path signature = data_ / "release.sig.fetch";
    bool ok = FetchList(version, Versions::VersionFile) &&
              FetchList(manifest, resfw::kReleaseFile) &&
              FetchList(signature, resfw::kReleaseSignatureFile);
    if (ok) {
      std::string manifestText, signatureText;
      std::error_code ec;
      (void)resfw::ReadFileBytes(manifest, manifestText, ec);
      (void)resfw::ReadFileBytes(signature, signatureText, ec);
      // A fetch installs whatever the server's release is: no floor.
      auto release = resfw::AcceptRelease(manifestText, signatureText, 0, version);
      if (release)
        resfw::SetVerifiedRelease(std::move(release).value());
      else
        std::fprintf(stderr, "hearth fetch: %s\n", release.error().message.c_str());
      ok = resfw::VerifiedRelease() != nullptr;
    }
    std::error_code ec;
    for (const auto& p : {version, manifest, signature}) fs::remove(p, ec);
    return ok;
  }

  // `name` of the server into `target`, replacing it whole; a few attempts, like any download.
  bool FetchList(const fs::path& target, std::string_view name) {
    std::string error;
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
      auto request = kiln::WebRequest::Get(cdn_ + "/" + std::string(name));
      request->SetMaxBodySize(Runtime::Current().settings().listBytesLimit);
      request->Send(WebPump::Requests());
      while (!request->isDone()) {
        WebPump::Requests().Wait(std::chrono::milliseconds(10));
        engine_.Step();
      }
      error = request->error();
      if (error.empty()) {
        try {
          resfw::AtomicFile out(target);
          out.Write(request->downloadHandler()->text());
          out.Commit();
          return true;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "hearth fetch: %s\n", e.what());
          return false;
        }
      }
    }
    std::fprintf(stderr, "hearth fetch: cannot download %s/%s: %s\n", cdn_.c_str(),
                 std::string(name).c_str(), error.c_str());
    return false;
  }

  std::string cdn_;
  fs::path data_;
  kiln::Engine engine_{{.logToStderr = true}};
  Runtime runtime_;
  kiln::Subscription idle_;
  kiln::Log::Subscription errorLog_;
  std::string lastError_;
};

}  // namespace

int Fetch(CommandArgs args) {
  std::string error;
  auto parsed = ParseArguments(args, {"data", "settings", "fps", "log-level"}, error);
  if (parsed && (parsed->positional.size() != 1 || !parsed->Get("data")))
    error =
        "usage: hearth fetch CDN_URL --data DIR [--settings FILE] [--fps N] "
        "[--log-level error|warning|info]";
  int fps = 0;
  if (parsed && error.empty()) {
    if (const std::string* v = parsed->Get("fps")) {
      try {
        fps = std::stoi(*v);
      } catch (const std::exception&) {
        error = "--fps needs a number";
      }
      if (fps < 0) error = "--fps needs a number of frames per second";
    }
  }
  kiln::LogType logLevel = kiln::LogType::Log;
  if (parsed && error.empty()) {
    if (const std::string* v = parsed->Get("log-level")) {
      auto level = ParseLogLevel(*v);
      if (level)
        logLevel = *level;
      else
        error = kLogLevelError;
    }
  }
  if (!parsed || !error.empty()) {
    std::fprintf(stderr, "hearth fetch: %s\n", error.c_str());
    return 2;
  }
  Settings settings;
  if (const std::string* file = parsed->Get("settings")) {
    if (auto why = ApplySettingsFile(*file, settings)) {
      std::fprintf(stderr, "hearth fetch: %s\n", why->c_str());
      return 2;
    }
  }
  const fs::path data = *parsed->Get("data");
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) {
    std::fprintf(stderr, "hearth fetch: cannot create %s: %s\n", data.c_str(),
                 ec.message().c_str());
    return 1;
  }
  FetchRun run(parsed->positional[0], data, fps, logLevel, std::move(settings));
  return run.Run();
}

}  // namespace hearth::client
