/*
 * Carries out the update path's file operations as plain POSIX calls and chooses which
 * implementation callers get. UpdateFileSystem looks up the seat in the current runtime on each
 * call, so a ScopedFileSystem takes effect at the next lookup.
 */
#include "hearth/update/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "hearth/runtime/runtime.h"

namespace hearth::resfw {
namespace {

std::error_code Errno() {
  return {errno, std::generic_category()};
}

// The file system the update path of one runtime writes through.
struct FileSystemSeat {
  // Borrowed, not owned; null selects the POSIX implementation.
  FileSystem* fs = nullptr;
};

PosixFileSystem& Posix() {
  static PosixFileSystem posix;  // stateless
  return posix;
}

}  // namespace

int PosixFileSystem::OpenForWrite(const std::filesystem::path& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

// May write fewer than `n` bytes; the caller has to loop.
ssize_t PosixFileSystem::Write(int fd, const void* data, std::size_t n) {
  return ::write(fd, data, n);
}

std::error_code PosixFileSystem::Flush(int fd) {
  return ::fsync(fd) == 0 ? std::error_code{} : Errno();
}

std::error_code PosixFileSystem::Rename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : Errno();
}

std::error_code PosixFileSystem::FlushDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  // The error is captured before close, which could overwrite errno.
  std::error_code ec = ::fsync(fd) == 0 ? std::error_code{} : Errno();
  ::close(fd);
  return ec;
}

std::error_code PosixFileSystem::Remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Errno();
}

FileSystem& UpdateFileSystem() {
  if (!Runtime::HasCurrent()) return Posix();
  FileSystem* fs = Runtime::Current().State<FileSystemSeat>().fs;
  return fs ? *fs : Posix();
}

// Needs a current runtime, and the same one must be current at destruction. `fs` must outlive the
// guard, and nested guards must end in reverse order for the right one to come back.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs)
    : previous_(Runtime::Current().State<FileSystemSeat>().fs) {
  Runtime::Current().State<FileSystemSeat>().fs = &fs;
}

ScopedFileSystem::~ScopedFileSystem() {
  Runtime::Current().State<FileSystemSeat>().fs = previous_;
}

}  // namespace hearth::resfw
