#pragma once
// The file operations of the update path that decide what survives a power loss: opening a
// file for writing, writing, flushing a file to the device, renaming, flushing a directory's
// entries and removing. The update path reaches them through UpdateFileSystem(), the one
// seated in the current runtime (the plain POSIX one when none is), so a test can stand in an
// implementation that remembers what reached the device and cuts the power at a chosen
// operation. Reads need no seam: they do not change what survives.
//
// PosixFileSystem is stateless and thread-safe; a seated implementation must be too, since
// downloads write from the transfer callbacks.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace hearth::resfw {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2) for writing; -1 with errno set on failure.
  virtual int OpenForWrite(const std::filesystem::path& path, int flags, mode_t mode) = 0;
  // write(2) on a descriptor from OpenForWrite; -1 with errno set on failure.
  virtual ssize_t Write(int fd, const void* data, std::size_t n) = 0;
  // fsync(2): the file's bytes are on the device when this answers no error.
  virtual std::error_code Flush(int fd) = 0;
  // rename(2) within one file system; replaces `to` in one step.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // The directory's entries (creations, renames, removals in it) are on the device.
  virtual std::error_code FlushDirectory(const std::filesystem::path& dir) = 0;
  // Removes a file; a missing file is no error.
  virtual std::error_code Remove(const std::filesystem::path& path) = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  int OpenForWrite(const std::filesystem::path& path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* data, std::size_t n) override;
  std::error_code Flush(int fd) override;
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code FlushDirectory(const std::filesystem::path& dir) override;
  std::error_code Remove(const std::filesystem::path& path) override;
};

// The current runtime's file system, or a POSIX one outside any runtime.
FileSystem& UpdateFileSystem();

// Seats `fs` in the current runtime for the guard's lifetime (tests), restoring the previous.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace hearth::resfw
