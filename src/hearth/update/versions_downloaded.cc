// The version store's facade over its downloaded list, at the update path's "downloaded".

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/downloaded_list_save.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
fs::path Versions::DownloadedListPath() {
  return fs::path(state().config.updatePath) / DownloadedFile;
}

void Versions::GetDownloadedList() {
  if (!state().downloaded.Load(DownloadedListPath()))
    Runtime::Current().log().Error("Read downloaded error!");
}

// Tells the deferred lists first, then registers the name, then requests an unforced flush;
// SaveDownloadedList is the call that rewrites the file.
void Versions::AddDownloadedList(const std::string& name, std::int64_t len) {
  auto& s = state();
  s.later.Fetched(name);
  s.downloaded.Add(name, len);
  CheckAddDownloadedList(false);
}

void Versions::CheckAddDownloadedList(bool isForce) {
  // Names that could not be written stay pending, so the next flush writes them.
  if (Status appended = state().downloaded.Append(DownloadedListPath(), isForce); !appended)
    Runtime::Current().log().Error("Write downloaded error! " + appended.error().message);
}

// Changes only the names in memory. The file keeps the old line until SaveDownloadedList runs, as
// ReportUnloadable does after its own erase.
void Versions::RemoveDownloadedList(const std::string& name) {
  state().downloaded.names.erase(name);
}

void Versions::SaveDownloadedList() {
  DownloadedListSave save(state().downloaded, DownloadedListPath());
  save.Commit();
}

bool Versions::IsDownloaded(std::string_view name) {
  return state().downloaded.names.contains(name);
}

// Judges the file on disk, not the names already loaded, so it can be asked before
// GetDownloadedList.
bool Versions::IsDownloadedListUsable() {
  return DownloadedList::IsUsable(DownloadedListPath());
}

// Asks the deferred update's lists, not the downloaded list. WebOutTransfer relies on this: a
// false answer, with no transfer under way, finishes the request without fetching.
bool Versions::IsNeedDownload(std::string_view name) {
  return state().later.IsNeeded(name);
}

std::optional<VFile> Versions::GetLaterUpdateVFile(std::string_view name) {
  return state().later.Find(name);
}

}  // namespace hearth::resfw
