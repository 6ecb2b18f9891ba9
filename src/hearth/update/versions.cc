/*
 * Loads the "ver" lists and the "version" record from disk, checks downloaded files against their
 * listed length and hash, and passes disk and dialog work on to the parts held in VersionsState.
 * ReadList is the common way in for LoadVersions and LoadVer, so both see the same filtered
 * entries; only LoadVersions stores them. UpdateDisk depends on that stored installed list, and
 * ShowMessage and Quit on the links given to Install. List readers throw on a bad file, while
 * LoadVersion and GetVersionInfo turn failure into a return value.
 */
#include "hearth/update/versions.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "hearth/runtime/runtime.h"
#include "hearth/update/crc32.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/version_list.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

std::vector<VFile> ReadList(const std::string& filename) {
  std::string bytes;
  std::error_code ec;
  // An unreadable file throws instead of giving an empty list, which a caller could not tell from
  // a list with no files.
  if (!ReadFileBytes(filename, bytes, ec)) throw std::system_error(ec, "cannot read " + filename);
  VersionList list;
  try {
    list = ParseVersionList(AsBytes(bytes));
  } catch (const FormatError& e) {
    throw FormatError(filename + ": " + e.what());
  }
  std::vector<VFile> out;
  out.reserve(list.entries.size());
  auto& log = Runtime::Current().log();
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    VFile& f = list.entries[i];
    // Entry 0 is the disk; without it the files would move up one place.
    if (i == 0 && (!IsSafeRelativeName(f.name) || !CheckNameLength(f.name) || !IsListHash(f.hash)))
      throw FormatError(filename + ": the first entry (\"" + f.name.substr(0, 64) + "\", hash \"" +
                        f.hash.substr(0, 64) + "\") is malformed");
    // From here on a bad entry costs only itself: it is logged and left out, and the rest of the
    // list stays usable. The path check runs first, so the later messages print only names that
    // passed it.
    if (!IsSafeRelativeName(f.name)) {
      log.Error("unsafe file name skipped: \"" + f.name + "\" in " + filename);
      continue;
    }
    if (auto length = CheckNameLength(f.name); !length) {
      log.Error(length.error().message + ", skipped: \"" + f.name.substr(0, 64) + "…\" in " +
                filename);
      continue;
    }
    // Partial downloads are named after the hash, so only the list's own form is taken.
    if (!IsListHash(f.hash)) {
      log.Error("malformed entry skipped: \"" + f.name + "\" has the hash \"" + f.hash +
                "\", not 8 hexadecimal digits, in " + filename);
      continue;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The CRC-32 text of a whole file. This runs once per downloaded file, so it reads through a
// small stack buffer: no allocation, and memory that does not grow with the file. Throws when
// the file cannot be read.
std::string FileCrc32(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the file");
  // Closes the descriptor on the throwing paths as well as on the normal return.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  CRC32 crc;
  std::array<std::uint8_t, 1 << 16> buffer;
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt a read before it delivers data; that is no file error, so the same
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read the file");
    if (n == 0) break;
    // A read may fill only part of the buffer, so just the first n bytes count. With full reads, a
    // file of 100000 bytes arrives as 65536, then 34464, then 0, which ends the loop.
    crc.HashCore({buffer.data(), static_cast<std::size_t>(n)});
  }
  return HashUtility::ToHash(crc.HashFinal());
}

}  // namespace

VersionsState& Versions::state() {
  return Runtime::Current().State<VersionsState>();
}

std::vector<VFile> Versions::LoadVersions(const std::string& filename, bool update) {
  auto files = ReadList(filename);
  auto& map = update ? state().lists.installed : state().lists.base;
  // Cleared only after ReadList has returned, so a list that cannot be read leaves the previous
  // map in place.
  map.clear();
  const fs::path dir = fs::path(filename).parent_path();
  // Lists of many thousand files share a few hundred directories: create each once.
  std::set<std::string_view> made;
  for (const auto& f : files) {
    // A name listed twice keeps its last entry in the map, while the returned vector holds both.
    map[f.name] = f;
    // The set holds views into the names in `files`, so that vector must not change during the
    // loop. For "a/b/x" and then "a/b/y", the second insert of "a/b" fails and no directory call
    // is made.
    const auto slash = std::string_view(f.name).rfind('/');
    if (slash == std::string_view::npos ||
        !made.insert(std::string_view(f.name).substr(0, slash)).second)
      continue;
    auto parent = fs::path(f.name).parent_path();
    if (parent.empty()) continue;
    std::error_code ec;
    fs::create_directories(dir / parent, ec);
    if (ec) throw std::system_error(ec, "cannot create " + (dir / parent).string());
  }
  return files;
}

// Returns -1 both for an unreadable file and for a malformed one; only the log tells them apart.
std::int32_t Versions::LoadVersion(const std::string& filename) {
  std::string bytes;
  std::error_code ec;
  if (!ReadFileBytes(filename, bytes, ec)) {
    Runtime::Current().log().Error("LoadVersion: cannot read " + filename + ": " + ec.message());
    return -1;
  }
  try {
    return ParseVersionListVersion(AsBytes(bytes));
  } catch (const FormatError& e) {
    Runtime::Current().log().Error("LoadVersion: " + filename + ": " + e.what());
    return -1;
  }
}

// Leaves the stored maps alone, so ReportUnloadable can look up an entry through it without
// replacing the loaded lists.
std::vector<VFile> Versions::LoadVer(const std::string& filename) {
  return ReadList(filename);
}

VersionInfo Versions::GetVersionInfo(const std::string& rootPath, bool isName) {
  const std::string path = isName ? rootPath : (fs::path(rootPath) / VersionFile).string();
  std::string text;
  std::error_code ec;
  // An unreadable file gives a default VersionInfo with no log entry, whereas a parse failure is
  // logged and still returns what the parser filled in.
  if (!ReadFileBytes(path, text, ec)) return {};
  auto parsed = ParseVersionInfo(text);
  if (!parsed.status) Runtime::Current().log().Error("版本数据解析失败:" + path);
  return std::move(parsed.info);
}

void Versions::UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath) {
  const fs::path path = fs::path(rootPath) / VersionFile;
  const std::string text = VersionInfoText(verInfo);
  std::string current;
  std::error_code ec;
  // A failed read is not an error here: it falls through to the write, which creates a file that
  // was missing.
  if (ReadFileBytes(path, current, ec) && current == text) return;
  WriteFileAtomically(path, text);
}

bool Versions::LoadDisk(const std::string& filename) {
  return state().disk.Load(filename);
}

// Disk entries whose names have left the installed list are not passed on as files to keep. The
// installed list must therefore be loaded before this call: with an empty one, `saveFiles` is
// empty too.
void Versions::UpdateDisk(const std::string& savePath, const std::vector<VFile>& newFiles) {
  auto& s = state();
  std::vector<VFile> saveFiles;
  for (const auto& f : s.disk.files())
    if (s.lists.installed.contains(f.name)) saveFiles.push_back(f);
  s.disk.Update(savePath, newFiles, saveFiles);
}

// Goes from the cheapest check to the dearest: existence, length, then a read of the whole file
// for its checksum. A file of 80 bytes listed with 100 fails on length and is never read.
Status Versions::CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                    const std::string& hash, std::int64_t len, bool isApk,
                                    bool isDll) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(tempPath, ec)) return Error{"下载的" + fileName + "文件不存在:"};
    // This overload throws, so a file that vanishes after the check above ends in the catch below
    // and comes back as an error status.
    auto size = static_cast<std::int64_t>(fs::file_size(tempPath));
    if (size != len) return Error{"下载的" + fileName + "文件长度异常:" + std::to_string(size)};
    if (isApk || isDll) return {};
    if (state().verifyBy == VerifyBy::Hash) {
      if (!EqualsIgnoreCase(FileCrc32(tempPath), hash))
        return Error{"下载的" + fileName + "文件哈希异常:" + hash};
    }
    return {};
  } catch (const std::exception& e) {
    Runtime::Current().log().Error("CheckDownFileError:" + fileName + " , " + tempPath + " , " +
                                   e.what());
    return Error{"下载的" + fileName + "文件 Unknown exception"};
  }
}

// Replaces the whole set: a link left unset in `links` becomes null, even if an earlier call had
// set it.
void Versions::Install(VersionsLinks links) {
  state().links = std::move(links);
}

MessageWait Versions::ShowMessage(const std::string& title, const std::string& message,
                                  const std::string& okTxt, const std::string& noTxt,
                                  std::function<void()> okCallback,
                                  std::function<void()> noCallback) {
  // A copy of the shared pointer, so the box outlives a later Install and can be handed to the
  // wait.
  auto box = state().links.messageBox;
  if (!box) throw std::logic_error("Versions: no message box configured");
  box->Show(title, message, okTxt, noTxt);
  return MessageWait(std::move(box), std::move(okCallback), std::move(noCallback));
}

void Versions::Quit() {
  if (const auto& quit = state().links.quit)
    quit->Quit();
  else
    Runtime::Current().log().Warning("Versions::Quit: no application to quit");
}

}  // namespace hearth::resfw
