/*
 * Keeps each name in a map for lookup and in a queue of lines still to be written. Load fills the
 * map from the file, Add enters a name in both, and Append empties the queue into the file. The
 * file holds one name per line, and a repeated line is harmless because loading folds it into one
 * key.
 */
#include "hearth/update/downloaded_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hearth/update/file_io.h"
#include "hearth/update/file_system.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/text_lines.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

// Appends the lines, starting an empty file with the byte-order mark, and flushes them: the
// names are of files already on the device, and a name lost to a power cut means a complete
// file fetched again.
Status AppendLines(const fs::path& path, const std::vector<std::string>& lines) {
  FileSystem& files = UpdateFileSystem();
  std::error_code ec;
  // Asked before the open, since O_CREAT makes the file exist; a new file also needs its directory
  // entry flushed below.
  const bool created = !fs::exists(path, ec);
  int fd = files.OpenForWrite(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return Error{std::strerror(errno)};
  struct stat st {};
  std::string text;
  // Goes by size, not by `created`, because Load makes a missing file with no lines and therefore
  // no mark.
  if (!lines.empty() && ::fstat(fd, &st) == 0 && st.st_size == 0) text = kUtf8Bom;
  for (const auto& l : lines) text += l + "\n";
  const char* p = text.data();
  std::size_t n = text.size();
  Status status;
  while (n > 0) {
    ssize_t w = files.Write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      status = Error{std::strerror(errno)};
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  if (status && !text.empty())
    if ((ec = files.Flush(fd))) status = Error{ec.message()};
  ::close(fd);
  if (status && created)
    if ((ec = SyncDirectory(path.parent_path()))) status = Error{ec.message()};
  return status;
}

}  // namespace

Status DownloadedList::Load(const fs::path& file) {
  isDownloadedInit = true;
  std::error_code ec;
  if (!fs::exists(file, ec)) return AppendLines(file, {});
  names.clear();
  std::string text;
  if (!ReadFileBytes(file, text, ec)) return Error{"cannot read " + file.string()};
  for (auto line : SplitLines(SkipBom(text)))
    if (!line.empty()) names[std::string(line)] = true;
  return {};
}

void DownloadedList::Add(const std::string& name, std::int64_t len) {
  names[name] = true;
  saveDownloadLenTotal += len;
  tempDownloadList.push_back(name);
}

Status DownloadedList::Append(const fs::path& file, bool force) {
  if (tempDownloadList.empty()) return {};
  // Waits only while both totals are below their thresholds: with the defaults, 30 tiny names are
  // written at once, and so is a single file of 6000000 bytes. The clamp keeps a negative count
  // from turning into a huge unsigned one that is never reached.
  if (!force && saveDownloadLenTotal < saveDownloadLen &&
      tempDownloadList.size() < static_cast<std::size_t>(std::max(0, saveDownloadNum)))
    return {};
  if (Status written = AppendLines(file, tempDownloadList); !written) return written;
  tempDownloadList.clear();
  saveDownloadLenTotal = 0;
  return {};
}

bool DownloadedList::IsUsable(const fs::path& file) {
  std::string text;
  std::error_code ec;
  if (!ReadFileBytes(file, text, ec)) return false;
  for (auto line : SplitLines(SkipBom(text))) {
    if (line.empty()) continue;
    if (!IsSafeRelativeName(line)) return false;
    // Read as unsigned, so the bytes of non-ASCII UTF-8 names do not compare as negative and fail
    // the control-character test.
    for (unsigned char c : line)
      if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace hearth::resfw
