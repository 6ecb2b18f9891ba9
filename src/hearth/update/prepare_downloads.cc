// The per-file decision of the download preparation and the extra list.

#include "hearth/update/prepare_downloads.h"

#include <filesystem>
#include <map>

#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/downloaded_list_save.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/file_io.h"
#include "hearth/update/prepare_table.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/text_lines.h"
#include "hearth/update/versions.h"
#include "kiln/web/web_request.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

constexpr int kEntriesPerFrame = 1000;
// File checks of the decision per frame, in stats (about 3 µs each on a loaded device).
constexpr std::size_t kCheckCostPerFrame = 400;
// Names of the downloaded list written per frame when it is saved.
constexpr std::size_t kNamesPerFrame = 5000;
// Extra files are never checksum-verified, so any placeholder serves.
constexpr std::string_view kExtraHash = "123dc";

void LogUnsafe(std::string_view name, std::string_view where) {
  Runtime::Current().log().Error("unsafe file name skipped: \"" + std::string(name) + "\" in " +
                                 std::string(where));
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

kiln::Routine DownloadPreparation::PrepareDownloads() {
  prepared_ = false;
  if (config_.enableVFS) {
    const std::string disk = config_.updatePath + std::string(Versions::Dataname);
    bool whole = !IsFile(disk);  // no disk yet
    if (!whole) {
      try {
        if (!Versions::LoadDisk(disk))
          Runtime::Current().log().Error("cannot load the disk " + disk);
      } catch (const std::exception& e) {
        // Ending here would leave the update waiting for good; the download replaces it.
        Runtime::Current().log().Error(
            std::string("cannot read the disk, it is downloaded whole: ") + e.what());
        whole = true;
      }
    }
    if (whole) {
      // The whole disk is downloaded and nothing else.
      if (!_versions.empty()) AddDownload(_versions.front(), false, false);
      prepared_ = true;
      co_return;
    }
  }
  ReadLocalLists();
  co_await RequestExtraList();
  co_await DecideDownloads();
}

void DownloadPreparation::ReadLocalLists() {
  const std::string ver = config_.updatePath + std::string(Versions::Filename);
  installed_.clear();
  installedIndex_.clear();
  nextInstalled_ = 0;
  local_.clear();
  try {
    local_ = Versions::LoadVersions(ver, true);
    // The built-in map is the builtIn entries of the same file; the second read fills the
    // store's base list.
    (void)Versions::LoadVersions(ver, false);
  } catch (const std::exception& e) {
    // Ending here would leave the update unfinished for good. Against an empty list every
    // server file is fetched unless it is already in place with its length and checksum.
    Runtime::Current().log().Error(
        std::string("cannot read the local list, every file is compared against nothing: ") +
        e.what());
    local_.clear();
    Versions::state().lists.Clear();
  }
  installed_.reserve(local_.size());
  installedIndex_.reserve(local_.size());
  for (const auto& f : local_) {
    // A name listed twice is one record: the last entry's hash, builtIn if any entry is.
    const auto [at, added] = installedIndex_.try_emplace(f.name, installed_.size());
    if (added) installed_.emplace_back().name = f.name;
    Installed& e = installed_[at->second];
    e.oldHash = f.hash;
    if (f.updateType == static_cast<std::int32_t>(UpdateType::builtIn)) {
      e.builtIn = true;
      e.builtInHash = f.hash;
    }
  }
  rebuildDownloaded_ = !Versions::IsDownloadedListUsable();
  damaged_.clear();
  std::string damagedNames;
  std::error_code ec;
  if (ReadFileBytes(config_.updatePath + std::string(Versions::DamagedFile), damagedNames, ec))
    for (auto line : SplitLines(damagedNames))
      if (!line.empty()) damaged_.emplace(line);
  Versions::GetDownloadedList();
  if (rebuildDownloaded_) Versions::state().downloaded.names.clear();
  for (const auto& [name, present] : Versions::state().downloaded.names)
    if (Installed* known = FindInstalled(name)) known->downloaded = true;
  nextInstalled_ = 0;
}

DownloadPreparation::Installed* DownloadPreparation::FindInstalled(std::string_view name) {
  std::size_t at;
  if (nextInstalled_ < installed_.size() && installed_[nextInstalled_].name == name) {
    at = nextInstalled_;
  } else {
    const auto it = installedIndex_.find(name);
    if (it == installedIndex_.end()) return nullptr;
    at = it->second;
  }
  nextInstalled_ = at + 1;
  return &installed_[at];
}

kiln::Routine DownloadPreparation::RequestExtraList() {
  const std::string url = GetDownloadURL(extraPath_);
  auto request = kiln::WebRequest::Get(url);
  request->SetMaxBodySize(Runtime::Current().settings().listBytesLimit);
  request->Send(WebPump::Requests());
  co_await *request;
  std::error_code ec;
  if (!request->error().empty()) {
    fs::remove(extmpPath_, ec);
    co_return;
  }
  ExtraList server;
  try {
    server = ParseExtraList(request->downloadHandler()->text());
    fs::create_directories(fs::path(extmpPath_).parent_path());
    WriteFileAtomically(extmpPath_, request->downloadHandler()->text());
    if (auto trust = CheckReleaseFile(extraPath_, extmpPath_); !trust)
      throw std::runtime_error("refused: " + trust.error().message);
  } catch (const std::exception& e) {
    // A list that cannot be read is not installed either.
    Runtime::Current().log().Error("extra list " + url + ": " + e.what());
    fs::remove(extmpPath_, ec);
    co_return;
  }

  const std::string localPath = config_.updatePath + extraPath_;
  const bool haveLocal = IsFile(localPath);
  if (haveLocal && ReadExtraListVersion(localPath) >= server.version) co_return;

  std::map<std::string, std::int64_t, std::less<>> sizes;
  if (haveLocal) {
    std::string text;
    try {
      if (ReadFileBytes(localPath, text, ec))
        for (auto& f : ParseExtraList(text).files) sizes[f.name] = f.size;
    } catch (const FormatError&) {
      sizes.clear();  // every file of the new list is fetched
    }
  }
  for (const auto& f : server.files) {
    auto it = sizes.find(f.name);
    if (it != sizes.end() && it->second == f.size) continue;
    VFile item;
    item.name = ExtraFilePath(config_.package, f.name);
    // Extra files are judged by length alone, so one that an interrupted update finished
    // (its list not yet installed) is not fetched again.
    std::error_code sizeError;
    if (IsSafeRelativeName(item.name) &&
        fs::file_size(config_.updatePath + item.name, sizeError) ==
            static_cast<std::uintmax_t>(f.size) &&
        !sizeError)
      continue;
    item.hash = kExtraHash;
    item.len = f.size;
    AddDownload(item, false, false);
  }
  for (std::size_t i = 0; i < downloader_.count(); ++i) downloader_.SetExtra(i);
}

kiln::Routine DownloadPreparation::DecideDownloads() {
  prepared_ = false;
  kept_.clear();
  keptInDisk_.clear();
  auto& downloaded = Versions::state().downloaded.names;
  bool listChanged = false;
  const std::size_t count = _versions.size();
  UpdatePathListing listing(config_.updatePath);
  std::size_t frameCost = 0;
  nextInstalled_ = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const VFile& entry = _versions[i];
    LocalEntry local;
    Installed* known = FindInstalled(entry.name);
    if (known) {
      local.oldHash = &known->oldHash;
      if (known->builtIn) local.builtInHash = &known->builtInHash;
      local.downloaded = known->downloaded;
    } else {
      local.downloaded = downloaded.contains(entry.name);
    }

    EntryDecision decision = DecideEntry(entry.updateType, entry.hash, local);
    if (damaged_.contains(entry.name)) decision = {.queue = true, .forget = true};
    if (decision.forget && local.downloaded) {
      if (auto d = downloaded.find(entry.name); d != downloaded.end()) downloaded.erase(d);
      if (known) known->downloaded = false;
      listChanged = true;
    }
    if (!decision.queue && rebuildDownloaded_ && !local.downloaded &&
        IsCompleteInUpdatePath(entry, listing)) {
      listChanged |= downloaded.insert_or_assign(entry.name, true).second;
      if (known) known->downloaded = true;
    }
    if (decision.queue) {
      const bool loose = IsCompleteInUpdatePath(entry, listing);
      if (loose || IsMergedIntoDisk(entry)) {
        listChanged |= downloaded.insert_or_assign(entry.name, true).second;
        if (known) known->downloaded = true;
        (loose ? kept_ : keptInDisk_).push_back(entry);
      } else {
        AddDownload(entry, false, false);
      }
    }

    if (i % kEntriesPerFrame == 0) {
      host_.OnProgress(
          static_cast<float>(static_cast<double>(i) / static_cast<double>(count) * 0.5 + 0.5));
      co_await kiln::NextFrame{};
      frameCost = listing.cost();
    } else if (listing.cost() - frameCost >= kCheckCostPerFrame) {
      // Many queued files to check on disk: the rest of these entries goes to the next frame.
      co_await kiln::NextFrame{};
      frameCost = listing.cost();
    }
  }
  // An unchanged list is not rewritten: "downloaded" already says the same.
  if (!listChanged) {
    prepared_ = true;
    co_return;
  }
  try {
    // A long list is written across frames and flushed without holding a frame; either way
    // "downloaded" is replaced whole at the end.
    const bool sliced = downloaded.size() > kNamesPerFrame;
    if (sliced) co_await kiln::NextFrame{};  // not in the frame of the last decisions
    DownloadedListSave save(Versions::state().downloaded, Versions::DownloadedListPath());
    while (!save.WriteSome(kNamesPerFrame)) co_await kiln::NextFrame{};
    if (sliced) {
      save.StartCommit();
      co_await save;
      save.FinishCommit();
    } else {
      save.Commit();
    }
  } catch (const std::exception& e) {
    // Names forgotten only in memory would count as downloaded again at the next start.
    Runtime::Current().log().Error(std::string("cannot save the downloaded list: ") + e.what());
    co_return;
  }
  prepared_ = true;
}

// "ver" changes only when the whole update is installed, so after an interrupted update the
// files it finished differ from the old list and would be queued again; a file already in the
// update path with the new length and checksum is kept instead of fetched a second time.
bool DownloadPreparation::IsCompleteInUpdatePath(const VFile& entry,
                                                 UpdatePathListing& listing) const {
  // Only a checksum tells a finished file from an older one of the same length.
  if (Versions::state().verifyBy != VerifyBy::Hash || !IsSafeRelativeName(entry.name)) return false;
  // Most queued files are simply not there, which their directory's listing tells.
  if (!listing.MayHold(entry.name)) return false;
  listing.AddCost(1);
  const auto size = listing.FileSize(entry.name);
  if (!size || *size != static_cast<std::uint64_t>(entry.len)) return false;
  const std::string path = config_.updatePath + entry.name;
  // Reading for the checksum costs about a stat per kilobyte.
  listing.AddCost(static_cast<std::size_t>(entry.len / 1024));
  return Versions::CheckDownFileError(path, entry.name, entry.hash, entry.len, false, false).ok();
}

// An interrupted completion may have merged its downloads into the disk (and removed the loose
// copies) before "ver" was replaced; the disk's own entry then describes the finished file.
bool DownloadPreparation::IsMergedIntoDisk(const VFile& entry) const {
  if (!config_.enableVFS) return false;
  const VFile* inDisk = Versions::state().disk.GetFile(entry.name);
  return inDisk && inDisk->len == entry.len && inDisk->hash == entry.hash;
}

void DownloadPreparation::AddDownload(const VFile& item, bool isApk, bool isDll) {
  (void)isApk;
  if (!IsSafeRelativeName(item.name)) {
    LogUnsafe(item.name, "the download list");
    return;
  }
  const std::string url = GetDownloadURL(item.name);
  const std::string savePath = config_.updatePath + item.name;
  if (!isDll) {
    downloader_.AddDownload(url, item.name, savePath, item.hash, item.len);
  } else if (dllDownloader_) {
    dllDownloader_->AddApkDownload(url, item.name, savePath, item.hash, item.len, true);
  } else {
    Runtime::Current().log().Error("no code-patch downloader for " + item.name);
  }
}

}  // namespace hearth::resfw
