#pragma once
// Writes a disk file that replaces another: the header, then byte ranges of other files,
// copied inside the kernel in large pieces. Write-back of each written piece is started as
// the copy goes, so the flush before the rename mostly overlaps the copy instead of following
// it. Commit makes the file durable, then renames it over the target (through AtomicFile);
// without Commit the target is untouched. Not thread-safe.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "hearth/update/file_io.h"

namespace hearth::resfw {

// A file opened for reading, closed with the object.
class ReadOnlyFile {
 public:
  // Throws std::system_error when `path` cannot be opened.
  explicit ReadOnlyFile(std::filesystem::path path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class DiskWriter {
 public:
  // Creates the temporary file beside `target`; throws std::system_error on failure.
  explicit DiskWriter(std::filesystem::path target);
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  void Write(std::string_view bytes);
  // Appends `len` bytes of `source` from `offset`. Throws std::system_error when the source
  // cannot be read or ends early.
  void Append(const ReadOnlyFile& source, std::int64_t offset, std::int64_t len);
  // Flushes the file to the device, renames it over the target and flushes the directory.
  void Commit();

  [[nodiscard]] std::int64_t written() const { return end_; }

  // Bytes per copy call and per write-back request.
  static constexpr std::int64_t kPiece = std::int64_t{16} << 20;

 private:
  void Copied(std::int64_t n);
  void CopyThroughBuffer(const ReadOnlyFile& source, std::int64_t& from, std::int64_t len);

  AtomicFile file_;
  int fd_;  // the temporary file's, lent by file_
  std::int64_t end_ = 0;
  std::int64_t queued_ = 0;  // write-back started below this offset
  bool kernelCopy_ = true;
  std::unique_ptr<char[]> buffer_;  // only when the kernel cannot copy between the two files
};

}  // namespace hearth::resfw
