// The downloaded list of the version store: registrations are batched in memory and
// appended to "downloaded" when enough bytes or names have gathered.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/downloaded_list_save.h"
#include "hearth/update/file_io.h"
#include "hearth/update/file_system.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/text_lines.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

fs::path DownloadedPath() {
  return fs::path(Versions::state().config.updatePath) / Versions::DownloadedFile;
}

// Appends the lines, starting an empty file with the byte-order mark, and flushes them: the
// names are of files already on the device, and a name lost to a power cut means a complete
// file fetched again. False on failure.
bool AppendLines(const fs::path& path, const std::vector<std::string>& lines, std::string& error) {
  FileSystem& files = UpdateFileSystem();
  std::error_code ec;
  const bool created = !fs::exists(path, ec);
  int fd = files.OpenForWrite(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string text;
  if (!lines.empty() && ::fstat(fd, &st) == 0 && st.st_size == 0) text = kUtf8Bom;
  for (const auto& l : lines) text += l + "\n";
  const char* p = text.data();
  std::size_t n = text.size();
  bool ok = true;
  while (n > 0) {
    ssize_t w = files.Write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  if (ok && !text.empty()) {
    if ((ec = files.Flush(fd))) {
      error = ec.message();
      ok = false;
    }
  }
  ::close(fd);
  if (ok && created) {
    if ((ec = SyncDirectory(path.parent_path()))) {
      error = ec.message();
      ok = false;
    }
  }
  return ok;
}

}  // namespace

void Versions::GetDownloadedList() {
  auto& s = state();
  s.downloaded.isDownloadedInit = true;
  const fs::path path = DownloadedPath();
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    std::string error;
    if (!AppendLines(path, {}, error)) Runtime::Current().log().Error("Read downloaded error!");
    return;
  }
  s.downloaded.names.clear();
  std::string text;
  if (!ReadFileBytes(path, text, ec)) {
    Runtime::Current().log().Error("Read downloaded error!");
    return;
  }
  for (auto line : SplitLines(SkipBom(text)))
    if (!line.empty()) s.downloaded.names[std::string(line)] = true;
}

void Versions::AddDownloadedList(const std::string& name, std::int64_t len) {
  auto& s = state();
  s.laterUpdateFileList.erase(name);
  s.downloaded.names[name] = true;
  s.downloaded.saveDownloadLenTotal += len;
  s.downloaded.tempDownloadList.push_back(name);
  CheckAddDownloadedList(false);
}

void Versions::CheckAddDownloadedList(bool isForce) {
  auto& s = state();
  if (s.downloaded.tempDownloadList.empty()) return;
  if (!isForce && s.downloaded.saveDownloadLenTotal < s.downloaded.saveDownloadLen &&
      s.downloaded.tempDownloadList.size() < static_cast<std::size_t>(std::max(0, s.downloaded.saveDownloadNum)))
    return;
  std::string error;
  if (!AppendLines(DownloadedPath(), s.downloaded.tempDownloadList, error)) {
    // The names stay pending, so the next flush writes them.
    Runtime::Current().log().Error("Write downloaded error! " + error);
    return;
  }
  s.downloaded.tempDownloadList.clear();
  s.downloaded.saveDownloadLenTotal = 0;
}

void Versions::RemoveDownloadedList(const std::string& name) {
  state().downloaded.names.erase(name);
}

void Versions::SaveDownloadedList() {
  DownloadedListSave save;
  save.Commit();
}

bool Versions::IsDownloaded(std::string_view name) {
  return state().downloaded.names.contains(name);
}

bool Versions::IsDownloadedListUsable() {
  std::string text;
  std::error_code ec;
  if (!ReadFileBytes(DownloadedPath(), text, ec)) return false;
  for (auto line : SplitLines(SkipBom(text))) {
    if (line.empty()) continue;
    if (!IsSafeRelativeName(line)) return false;
    for (unsigned char c : line)
      if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool Versions::IsNeedDownload(std::string_view name) {
  return state().laterUpdateFileList.contains(name);
}

std::optional<VFile> Versions::GetLaterUpdateVFile(std::string_view name) {
  auto& m = state().laterUpdateFileList;
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace hearth::resfw
