/*
 * Writes, copies and moves files so that new content is flushed before a rename makes it visible
 * under its final name. AtomicFile carries the state of one write: it fills a temporary sibling,
 * Commit swaps that in, and destruction without a commit deletes it. CopyFileDurably and
 * WriteFileAtomically are built on it, while the two move functions flush data that already exists
 * and then rename it. Apart from ReadFileBytes and SyncDirectory, failures surface as
 * std::system_error.
 */
#include "hearth/update/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_system.h"

namespace hearth::resfw {
namespace {

// Reads errno, so it must directly follow the failed call, before anything else can overwrite the
// value.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

[[noreturn]] void Fail(std::error_code ec, const std::string& what) {
  throw std::system_error(ec, what);
}

}  // namespace

// An empty file succeeds with an empty `out`. After a failed read `out` may already be resized, so
// its content counts only when this returns true.
bool ReadFileBytes(const std::filesystem::path& path, std::string& out, std::error_code& ec) {
  ec.clear();
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  out.resize(size);
  in.read(out.data(), static_cast<std::streamsize>(size));
  // Fewer bytes than the size asked for earlier, as when the file shrank in between, count as an
  // error rather than as a shorter file.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

// The temporary name is the target plus the suffix, so "list" is written as "list.hearth-new".
// Sharing the directory keeps the later rename within one file system. The name is fixed per
// target, so a target can have only one writer at a time.
AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), temp_(target_.string() + std::string(kAtomicSuffix)) {
  fd_ = UpdateFileSystem().OpenForWrite(temp_, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd_ < 0) Fail("cannot create", temp_);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_) return;
  // A sibling left behind is truncated by the next write of the same target.
  if (auto ec = UpdateFileSystem().Remove(temp_); ec && Runtime::HasCurrent())
    Runtime::Current().log().Error("cannot delete " + temp_.string() + ": " + ec.message());
}

void AtomicFile::Write(std::string_view bytes) {
  Write(bytes.data(), bytes.size());
}

// One write may take only part of the bytes: of 10, a first call may take 6 and the next pass
// offers the other 4. Bytes placed directly through descriptor() are not counted in written_.
void AtomicFile::Write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = UpdateFileSystem().Write(fd_, p, n);
    if (w < 0) {
      // The signal came before any byte was taken, so the same range is offered again.
      if (errno == EINTR) continue;
      Fail("cannot write", temp_);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    written_ += w;
  }
}

void AtomicFile::Commit() {
  FileSystem& fs = UpdateFileSystem();
  // Must come before the rename; otherwise a power loss could leave the target name on content
  // that never reached the device.
  if (auto ec = fs.Flush(fd_)) Fail(ec, "cannot flush " + temp_.string());
  if (::close(fd_) != 0) {
    // Cleared even on failure, so the destructor does not close a number that may by then belong
    // to another file.
    fd_ = -1;
    Fail("cannot close", temp_);
  }
  fd_ = -1;
  if (auto ec = fs.Rename(temp_, target_)) Fail(ec, "cannot rename over " + target_.string());
  // Set before the directory flush because the temporary name is already gone. If that flush
  // fails, Commit throws although the target already shows the new content.
  committed_ = true;
  if (auto ec = SyncDirectory(target_.parent_path()))
    Fail(ec, "cannot flush the directory of " + target_.string());
}

std::error_code SyncDirectory(const std::filesystem::path& dir) {
  return UpdateFileSystem().FlushDirectory(dir);
}

void MoveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileSystem& fs = UpdateFileSystem();
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", from);
  // The result is kept until the descriptor is closed, so throwing does not leak it.
  const std::error_code flushed = fs.Flush(fd);
  ::close(fd);
  if (flushed) Fail(flushed, "cannot flush " + from.string());
  if (auto ec = fs.Rename(from, to))
    Fail(ec, "cannot rename " + from.string() + " over " + to.string());
  if (auto ec = SyncDirectory(to.parent_path()))
    Fail(ec, "cannot flush the directory of " + to.string());
}

// Works from the inside out: contents first, then `from` itself, which the iterator does not
// yield, then the rename and the parent directory.
void MoveDirectoryDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileSystem& fs = UpdateFileSystem();
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(from, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) {
      if (auto e = SyncDirectory(it->path())) Fail(e, "cannot flush " + it->path().string());
      continue;
    }
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open", it->path());
    const std::error_code flushed = fs.Flush(fd);
    ::close(fd);
    if (flushed) Fail(flushed, "cannot flush " + it->path().string());
  }
  // A listing error also ends the loop, so this check keeps a partly flushed tree from being
  // renamed.
  if (ec) Fail(ec, "cannot list " + from.string());
  if (auto e = SyncDirectory(from)) Fail(e, "cannot flush " + from.string());
  if (auto e = fs.Rename(from, to))
    Fail(e, "cannot rename " + from.string() + " to " + to.string());
  if (auto e = SyncDirectory(to.parent_path()))
    Fail(e, "cannot flush the directory of " + to.string());
}

void CopyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open", from);
  AtomicFile out(to);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      const int e = errno;
      ::close(in);
      throw std::system_error(e, std::generic_category(), "cannot read " + from.string());
    }
    // Zero means end of file, the one way to reach Commit; a read error throws earlier and leaves
    // the target as it was.
    if (n == 0) break;
    out.Write(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  out.Commit();
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFile f(target);
  f.Write(bytes);
  f.Commit();
}

}  // namespace hearth::resfw
