// The version list request, the start of the downloader and its progress report.

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/file_io.h"
#include "hearth/update/prepare_downloads.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/update_text.h"
#include "hearth/update/versions.h"
#include "hearth/util/utility.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

DownloadPreparation::DownloadPreparation(PrepareConfig config, UpdateHost& host,
                                         DownloadQueue& downloader, InstallWrites* writes)
    : config_(std::move(config)),
      host_(host),
      downloader_(downloader),
      writes_(writes ? *writes : ownWrites_),
      extraPath_("extra/" + std::to_string(config_.package) + "/extra_version"),
      extmpPath_(config_.updatePath + extraPath_ + ".tmp") {
  downloader_.SetOnFinished([this] { OnComplete(); });
  downloader_.SetOnUpdate([this](std::int64_t progress, std::int64_t size, float speed) {
    OnUpdate(progress, size, speed);
  });
}

std::string DownloadPreparation::GetDownloadURL(std::string_view filename) const {
  return config_.cdnUrl + "/" + std::string(filename);
}

kiln::Routine DownloadPreparation::RequestVersions() {
  host_.OnMessage(Text("912"));
  host_.OnProgress(0.3f);
  const std::string url = GetDownloadURL(Versions::Filename);
  const std::string tmpPath = config_.updatePath + "ver.tmp";
  auto request = kiln::WebRequest::Get(url);
  request->SetMaxBodySize(Runtime::Current().settings().listBytesLimit);
  request->Send(WebPump::Requests());
  co_await *request;

  // The body is written whole and flushed before it is read, so a "ver.tmp" on disk is
  // always a complete download.
  std::string error = request->error();
  if (error.empty()) {
    try {
      WriteFileAtomically(tmpPath, request->downloadHandler()->text());
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty())
      if (auto trust = CheckReleaseFile(Versions::Filename, tmpPath); !trust) {
        error = "version list refused: " + trust.error().message;
        std::error_code ec;
        std::filesystem::remove(tmpPath, ec);
      }
  }
  request.reset();
  if (error.empty()) {
    host_.OnProgress(0.4f);
    // A list the server sent damaged is a failed list download: ending here would leave the
    // update waiting for good, while a retry may fetch it whole.
    try {
      _versions = Versions::LoadVersions(tmpPath, true);
    } catch (const std::exception& e) {
      error = std::string("cannot read the version list: ") + e.what();
      std::error_code ec;
      std::filesystem::remove(tmpPath, ec);
    }
  }
  if (!error.empty()) {
    Runtime::Current().log().Error(error + ": " + url);
    auto wait = Versions::ShowMessage(
        Text("903"), host_.FullDiskText().value_or(FormatText(Text("913"), {error})), Text("907"),
        Text("905"), [this] { host_.StartUpdate(); }, [this] { host_.Quit(); });
    while (wait.Step()) co_await kiln::NextFrame{};
    co_return;
  }
  if (_versions.empty()) {
    OnComplete();
    co_return;
  }

  host_.OnProgress(0.5f);
  host_.OnMessage(Text("901"));
  co_await kiln::NextFrame{};
  co_await PrepareDownloads();
  if (!prepared_) co_return;
  host_.OnProgress(1.0f);
  co_await kiln::NextFrame{};
  host_.SetStep(Step::Prepared);
}

void DownloadPreparation::StartDownload() {
  downloader_.StartDownload();
  host_.SetStep(Step::Downloading);
}

void DownloadPreparation::OnUpdate(std::int64_t progress, std::int64_t size, float speed) {
  host_.OnMessage(
      FormatText(Text("921"), {Utility::GetDisplaySize(progress), Utility::GetDisplaySize(size),
                               Utility::GetDisplaySpeed(speed)}));
  // Nothing to download yet (a package-style size still unknown) reads as no progress.
  host_.OnProgress(
      size > 0 ? static_cast<float>(static_cast<double>(progress) / static_cast<double>(size))
               : 0.0f);
}

}  // namespace hearth::resfw
