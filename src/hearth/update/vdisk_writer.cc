#include "hearth/update/vdisk_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace hearth::resfw {
namespace {

// Reads errno, so it has to be called directly after the system call that failed.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

[[noreturn]] void EndedEarly(const std::filesystem::path& path) {
  throw std::system_error(std::make_error_code(std::errc::io_error),
                          "file ended before its stated length: " + path.string());
}

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

ReadOnlyFile::ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail("cannot open", path_);
}

ReadOnlyFile::~ReadOnlyFile() {
  ::close(fd_);
}

DiskWriter::DiskWriter(std::filesystem::path target)
    : file_(std::move(target)), fd_(file_.descriptor()) {}

void DiskWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the loop drops that prefix and continues at the
    // advanced end_.
    ssize_t w = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(end_));
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", file_.tempPath());
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
    Copied(w);
  }
}

void DiskWriter::Append(const ReadOnlyFile& source, std::int64_t offset, std::int64_t len) {
  // copy_file_range advances this offset itself, so after a switch to the buffer it already points
  // at the first byte not yet copied.
  off_t from = static_cast<off_t>(offset);
  while (len > 0 && kernelCopy_) {
    off_t to = static_cast<off_t>(end_);
    ssize_t n = ::copy_file_range(source.fd(), &from, fd_, &to,
                                  static_cast<std::size_t>(std::min(len, kPiece)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // These codes mean the kernel cannot copy between these files. The flag stays off for the
      // writer's lifetime, so later Appends go straight to the buffer.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        kernelCopy_ = false;
        break;
      }
      Fail("cannot copy from", source.path());
    }
    // Zero bytes with len still positive means the source has ended; without the throw the loop
    // would never finish.
    if (n == 0) EndedEarly(source.path());
    len -= n;
    Copied(n);
  }
  std::int64_t at = from;
  if (len > 0) CopyThroughBuffer(source, at, len);
}

void DiskWriter::CopyThroughBuffer(const ReadOnlyFile& source, std::int64_t& from,
                                   std::int64_t len) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  while (len > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(len, kBufferSize));
    ssize_t n = ::pread(source.fd(), buffer_.get(), want, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", source.path());
    }
    if (n == 0) EndedEarly(source.path());
    Write({buffer_.get(), static_cast<std::size_t>(n)});
    from += n;
    len -= n;
  }
}

void DiskWriter::Copied(std::int64_t n) {
  end_ += n;
  // With 10 MiB pending, another 10 MiB passes the 16 MiB piece, so all 20 MiB are requested at
  // once and queued_ moves to end_.
  if (end_ - queued_ < kPiece) return;
  // Only schedules the write-out (waiting for it here measured slower: the copy would stall
  // on the device); the result is ignored since the flush in Commit reports every error.
  (void)::sync_file_range(fd_, queued_, end_ - queued_, SYNC_FILE_RANGE_WRITE);
  queued_ = end_;
}

void DiskWriter::Commit() {
  fd_ = -1;
  file_.Commit();
}

}  // namespace hearth::resfw
