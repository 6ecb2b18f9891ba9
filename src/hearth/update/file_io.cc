#include "hearth/update/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace hearth::resfw {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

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
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), temp_(target_.string() + std::string(kAtomicSuffix)) {
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail("cannot create", temp_);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void AtomicFile::Write(std::string_view bytes) {
  Write(bytes.data(), bytes.size());
}

void AtomicFile::Write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", temp_);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    written_ += w;
  }
}

void AtomicFile::Commit() {
  if (::fsync(fd_) != 0) Fail("cannot flush", temp_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail("cannot close", temp_);
  }
  fd_ = -1;
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) throw std::system_error(ec, "cannot rename over " + target_.string());
  committed_ = true;
  SyncDirectory(target_.parent_path());
}

void SyncDirectory(const std::filesystem::path& dir) {
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void MoveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", from);
  const int flushed = ::fsync(fd);
  ::close(fd);
  if (flushed != 0) Fail("cannot flush", from);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) throw std::system_error(ec, "cannot rename " + from.string() + " over " + to.string());
  SyncDirectory(to.parent_path());
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFile f(target);
  f.Write(bytes);
  f.Commit();
}

}  // namespace hearth::resfw
