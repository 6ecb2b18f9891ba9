/*
 * Moves, copies and deletes files and writes JSON, with the work done by helpers that pass
 * std::error_code upward. The public methods turn a failure into a log entry through Fail, and
 * some also return its text. Copying a directory alternates between CopyLevel, which handles one
 * level, and the public CopyDirectory, which logs that level's failure.
 */
#include "hearth/util/file_tools.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace fs = std::filesystem;

namespace {

// The log entry carries the paths, while the caller gets the bare system message.
std::string Fail(const std::error_code& ec, const std::string& where) {
  std::string message = ec.message();
  Runtime::Current().log().Error(message + ", " + where);
  return message;
}

std::error_code Errc(std::errc e) {
  return std::make_error_code(e);
}

std::error_code CreateParent(const fs::path& file) {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  // A bare file name has no directory part and needs nothing created.
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  return ec;
}

// A file to move or copy must exist and not be a directory.
std::error_code CheckSource(const fs::path& src) {
  // The status follows links, so a link whose target is gone counts as missing.
  std::error_code ec;
  const fs::file_status st = fs::status(src, ec);
  if (!fs::exists(st)) return ec ? ec : Errc(std::errc::no_such_file_or_directory);
  if (fs::is_directory(st)) return Errc(std::errc::is_a_directory);
  return {};
}

// Removes `dest` itself (a link, not its target) so the copy never writes through it.
std::error_code CopyReplacing(const fs::path& src, const fs::path& dest) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dest, ec);
  // Refused before the removal below, which would delete an empty directory.
  if (fs::is_directory(st)) return Errc(std::errc::is_a_directory);
  // A false result without an error means `dest` had already vanished, which is fine here.
  if (fs::exists(st) && !fs::remove(dest, ec) && ec) return ec;
  ec.clear();
  fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
  return ec;
}

std::error_code Move(const fs::path& src, const fs::path& dest) {
  if (auto ec = CheckSource(src)) return ec;
  if (auto ec = CreateParent(dest)) return ec;
  std::error_code ec;
  fs::rename(src, dest, ec);  // replaces dest in one step
  // A rename cannot cross file systems, so copy and then delete. The source goes only after a
  // complete copy; if deleting it fails, both files remain and the error is returned.
  if (ec == std::errc::cross_device_link) {
    if ((ec = CopyReplacing(src, dest))) return ec;
    fs::remove(src, ec);
  }
  return ec;
}

std::error_code Copy(const fs::path& src, const fs::path& dest) {
  if (auto ec = CheckSource(src)) return ec;
  std::error_code ec;
  // Must come before CopyReplacing, which removes `dest` first: with two names for one file, that
  // could destroy the source.
  if (fs::equivalent(src, dest, ec)) return {};
  if ((ec = CreateParent(dest))) return ec;
  return CopyReplacing(src, dest);
}

// The whole level is listed before anything is copied, then sorted so that the order, and what is
// already done when a failure stops it, is repeatable. If the second of three files fails, the
// first stays copied and the third and the subdirectories are skipped.
std::error_code CopyLevel(const fs::path& src, const fs::path& dest) {
  std::error_code ec;
  std::vector<fs::path> files, dirs;
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_symlink(typeEc) && it->is_directory(typeEc)) continue;
    if (it->is_directory(typeEc))
      dirs.push_back(it->path());
    else if (it->is_regular_file(typeEc))
      files.push_back(it->path());
  }
  if (ec) return ec;
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& file : files)
    if ((ec = CopyReplacing(file, dest / file.filename()))) return ec;
  for (const auto& dir : dirs) {
    const fs::path target = dest / dir.filename();
    if (!fs::is_directory(target, ec)) {
      ec.clear();
      if (!fs::create_directory(target, ec) && ec) return ec;
    }
    // Logs its own failures and returns none, so the sibling directories still get their turn.
    FileTools::CopyDirectory(dir.string(), target.string());
  }
  return {};
}

}  // namespace

void FileTools::CreateDirectory(const std::string& fullPath) {
  if (auto ec = CreateParent(fullPath)) Fail(ec, fullPath);
}

std::optional<std::string> FileTools::MoveFile(const std::string& src, const std::string& dest) {
  if (auto ec = Move(src, dest)) return Fail(ec, src + " to " + dest);
  return std::nullopt;
}

std::optional<std::string> FileTools::CopyFile(const std::string& src, const std::string& dest) {
  if (auto ec = Copy(src, dest)) return Fail(ec, src + " to " + dest);
  return std::nullopt;
}

void FileTools::CopyDirectory(const std::string& src, const std::string& dest) {
  if (auto ec = CopyLevel(src, dest)) Fail(ec, src + " to " + dest);
}

// Looks at the link itself, not its target. A missing path or a directory is left alone and counts
// as success.
std::optional<std::string> FileTools::DeleteFile(const std::string& src) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(src, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    return Fail(ec, src);
  if (!fs::exists(st) || fs::is_directory(st)) return std::nullopt;
  if (!fs::remove(src, ec) && ec) return Fail(ec, src);
  return std::nullopt;
}

void FileTools::SaveJsonData(const rapidjson::Value* jd, const std::string& path) {
  if (jd == nullptr) return;
  rapidjson::StringBuffer text;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
  jd->Accept(writer);
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Cleared so that a stale value is not reported; a failure that sets no errno becomes EIO.
  errno = 0;
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  bool ok = file && std::fwrite(text.GetString(), 1, text.GetSize(), file.get()) == text.GetSize();
  // Closing flushes buffered text, so its result counts too. It stands before `&& ok` to run even
  // after a failed write, and release() keeps the deleter from closing twice.
  if (file) ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) Fail(std::error_code(errno != 0 ? errno : EIO, std::generic_category()), path);
}

}  // namespace hearth
