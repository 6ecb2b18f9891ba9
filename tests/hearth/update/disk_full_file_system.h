#pragma once
// A file system for the update path whose device fills up. Every operation goes on to POSIX,
// but the device under `root` holds only `budget` bytes more than the files there at
// construction (the sizes of the files under it count, so a removed or replaced file gives its
// room back): a write answers what still fits and then ENOSPC, and a flush while the files
// hold more than the room (written outside the seam, as the disk merge's kernel copy is)
// answers ENOSPC, as delayed allocation reports it.
// Thread-safe (one mutex), since downloads write from the transfer callbacks.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "hearth/update/file_system.h"

namespace hearth::test {

class DiskFullFileSystem final : public resfw::FileSystem {
 public:
  DiskFullFileSystem(std::filesystem::path root, std::int64_t budget)
      : root_(std::move(root)), capacity_(start_ + budget) {}

  // The most the files under the root held beyond the start (with a budget never reached:
  // what the update needed).
  [[nodiscard]] std::int64_t peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  // A write or flush has failed for lack of room.
  [[nodiscard]] bool full() const {
    std::lock_guard lock(mutex_);
    return full_;
  }
  // Room left, as the device would report it.
  [[nodiscard]] std::int64_t room() const {
    std::lock_guard lock(mutex_);
    return std::max<std::int64_t>(0, capacity_ - Usage());
  }

  int OpenForWrite(const std::filesystem::path& path, int flags, mode_t mode) override {
    return posix_.OpenForWrite(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    const std::int64_t room = capacity_ - Usage();
    if (room <= 0) {
      full_ = true;
      errno = ENOSPC;
      return -1;
    }
    const ssize_t w = posix_.Write(fd, data, std::min<std::size_t>(n, room));
    Note();
    return w;
  }
  std::error_code Flush(int fd) override {
    {
      std::lock_guard lock(mutex_);
      if (Usage() > capacity_) {
        full_ = true;
        return std::make_error_code(std::errc::no_space_on_device);
      }
      Note();
    }
    return posix_.Flush(fd);
  }
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    return posix_.Rename(from, to);
  }
  std::error_code FlushDirectory(const std::filesystem::path& dir) override {
    return posix_.FlushDirectory(dir);
  }
  std::error_code Remove(const std::filesystem::path& path) override { return posix_.Remove(path); }

 private:
  std::int64_t Usage() const {
    std::int64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code e;
      if (it->is_regular_file(e)) total += static_cast<std::int64_t>(it->file_size(e));
    }
    return total;
  }
  void Note() { peak_ = std::max(peak_, Usage() - start_); }

  resfw::PosixFileSystem posix_;
  mutable std::mutex mutex_;
  const std::filesystem::path root_;
  const std::int64_t start_ = Usage();
  const std::int64_t capacity_;
  std::int64_t peak_ = 0;
  bool full_ = false;
};

}  // namespace hearth::test
