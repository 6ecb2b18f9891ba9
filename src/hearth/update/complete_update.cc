// Installing a finished update: the disk merge, the promoted lists, the downloaded list and
// the recorded version, in an order that a crash at any point cannot turn into a wrong state.

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/prepare_downloads.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

void InstallWrites::MergeDisk(const std::string& disk, const std::vector<VFile>& files) {
  Versions::UpdateDisk(disk, files);
}

void InstallWrites::Promote(const std::string& from, const std::string& target) {
  // `from` was flushed when it was written; the second flush finds nothing left to write.
  MoveFileDurably(from, target);
}

void InstallWrites::Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw std::system_error(ec, "cannot delete " + path);
}

void InstallWrites::FlushDownloaded() {
  Versions::CheckAddDownloadedList(true);
}

void DownloadPreparation::OnComplete() {
  try {
    Install();
  } catch (const std::exception& e) {
    // "ver" still names the previous installation wherever the install stopped, so a new
    // check prepares the missing part again.
    Runtime::Current().log().Error(std::string("cannot install the update: ") + e.what());
    host_.InstallFailed();
    return;
  }
  host_.EnterGame();
}

void DownloadPreparation::Install() {
  const std::string& up = config_.updatePath;
  // Registrations first: they describe files already in place, and losing them only costs a
  // second download.
  writes_.FlushDownloaded();

  if ((downloader_.count() > 0 || !kept_.empty() || !keptInDisk_.empty()) && config_.enableVFS) {
    const std::string disk = up + std::string(Versions::Dataname);
    if (IsFile(disk)) {
      std::vector<VFile> files;
      files.reserve(downloader_.count());
      bool wholeDisk = false;
      for (std::size_t i = 0; i < downloader_.count(); ++i) {
        QueuedDownload d = downloader_.at(i);
        if (i == 0 && d.name == Versions::Dataname) wholeDisk = true;
        // Extra files stay loose: no version list names them, so a later merge would drop
        // them from the disk while the extra list still counts them as present.
        if (d.isExtra) continue;
        VFile f;
        f.name = std::move(d.name);
        f.hash = std::move(d.hash);
        f.len = d.len;
        files.push_back(std::move(f));
      }
      files.insert(files.end(), kept_.begin(), kept_.end());
      // The merge keeps the disk entries the installed list names; those an interrupted
      // install merged already are not in it yet.
      auto& installed = Versions::state().lists.installed;
      for (const auto& f : keptInDisk_) installed.emplace(f.name, f);
      if (!wholeDisk && !files.empty()) writes_.MergeDisk(disk, files);
    }
    if (!Versions::LoadDisk(disk)) Runtime::Current().log().Error("cannot load the disk " + disk);
  }

  const std::string verTmp = up + "ver.tmp";
  if (IsFile(verTmp)) writes_.Promote(verTmp, up + std::string(Versions::Filename));
  const std::string versionTmp = up + "version.tmp";
  if (IsFile(versionTmp)) writes_.Remove(versionTmp);
  if (IsFile(extmpPath_)) writes_.Promote(extmpPath_, up + extraPath_);
  writes_.FlushDownloaded();
  // The files found damaged were compared with the list above and fetched when needed.
  const std::string damaged = up + std::string(Versions::DamagedFile);
  if (IsFile(damaged)) writes_.Remove(damaged);

  newResVersion = serverVerInfo.ValueOr0("res");
  host_.OnProgress(1.0f);
  host_.OnMessage(Text("917"));
  // One replacement of "version": a crash between the two entries would leave the new "res"
  // with the old step.
  const VersionEntry done[] = {{"res", newResVersion}, {"updateStep", 1}};
  host_.UpdateVersionEntries(std::span(done).first(config_.enableVFS ? 1 : 2));
}

}  // namespace hearth::resfw
