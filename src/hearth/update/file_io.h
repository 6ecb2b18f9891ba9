#pragma once
// File helpers of the update system, and its one durable-write path. Reads answer an error code
// instead of throwing. Every file that a list or version file will point at is placed by
// MoveFileDurably, CopyFileDurably or an AtomicFile: its bytes are flushed to the device, it
// is renamed over the target and the directory is flushed, so a crash or power loss at any
// moment leaves either the old file or the whole new one. Writes, flushes and renames go
// through UpdateFileSystem() (file_system.h). Not thread-safe per object.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace hearth::resfw {

// The whole file into `out`. False with `ec` set when it cannot be read.
[[nodiscard]] bool ReadFileBytes(const std::filesystem::path& path, std::string& out,
                                 std::error_code& ec);

class AtomicFile {
 public:
  // Creates the temporary file beside `target`; throws std::system_error on failure.
  explicit AtomicFile(std::filesystem::path target);
  // Without Commit the temporary file is removed and the target is untouched.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);
  void Write(const void* data, std::size_t n);
  // Flushes, renames over the target and flushes the directory. Throws on failure.
  void Commit();

  const std::filesystem::path& tempPath() const { return temp_; }
  // The temporary file's descriptor, for writers that place bytes themselves (positioned
  // writes, copies inside the kernel); it stays the AtomicFile's, valid until Commit.
  [[nodiscard]] int descriptor() const { return fd_; }
  std::int64_t written() const { return written_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::int64_t written_ = 0;
  bool committed_ = false;
};

// Flushes a directory's entries (a rename inside it) to the device.
[[nodiscard]] std::error_code SyncDirectory(const std::filesystem::path& dir);

// Flushes `from` to the device, renames it over `to` (same file system) and flushes the
// directory: a move that a crash at any moment leaves undone or whole. Throws
// std::system_error.
void MoveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes every file and directory under `from`, renames `from` to `to` (which must not exist)
// and flushes the parent directory: a tree that appears whole or not at all. Throws
// std::system_error.
void MoveDirectoryDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` over `to` through an AtomicFile beside `to`. Throws std::system_error.
void CopyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` with `bytes` through an AtomicFile. Throws std::system_error.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The suffix of the temporary files; never one of the system's own ".tmp" names.
inline constexpr std::string_view kAtomicSuffix = ".hearth-new";

}  // namespace hearth::resfw
