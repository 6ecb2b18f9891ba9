/*
 * Streams a response body into one file whose descriptor is opened in the constructor and closed
 * at the end of the transfer or on the first failed write. Once the descriptor is closed, later
 * chunks are accepted but dropped, so the byte count stands still. That count starts at the length
 * of a resumed file and is what the length limit is measured against.
 */
#include "hearth/update/download_handler_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace hearth::resfw {

DownloadHandlerStream::DownloadHandlerStream(const std::string& savePath, std::int64_t fileSize,
                                             bool isFtp)
    : fileSize_(fileSize) {
  std::error_code ec;
  auto parent = fs::path(savePath).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (isFtp && fs::is_regular_file(savePath, ec)) {
    _stream = ::open(savePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st {};
    if (_stream >= 0 && ::fstat(_stream, &st) == 0) {
      const auto length = static_cast<std::int64_t>(st.st_size);
      // With a `fileSize` of 1000, a 400-byte file is appended to and counted from 400, while a
      // 1000-byte one falls through and is replaced. A size of 0 or less means unknown, so
      // whatever is there is resumed.
      if (fileSize <= 0 || length < fileSize) {
        m_downSize += length;
        return;
      }
    }
    CloseStream();
    fs::remove(savePath, ec);
  }
  _stream = ::open(savePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

DownloadHandlerStream::~DownloadHandlerStream() {
  CloseStream();
}

bool DownloadHandlerStream::ReceiveData(std::span<const std::uint8_t> chunk) {
  const std::uint8_t* p = chunk.data();
  std::size_t n = chunk.size();
  const bool overlong = fileSize_ > 0 && static_cast<std::int64_t>(n) > fileSize_ - m_downSize;
  if (overlong) n = static_cast<std::size_t>(std::max<std::int64_t>(0, fileSize_ - m_downSize));
  while (n > 0 && _stream >= 0) {
    ssize_t w = ::write(_stream, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      CloseStream();
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    m_downSize += w;
  }
  if (overlong) {
    failure_ = "the body is longer than the listed " + std::to_string(fileSize_) + " bytes";
    return false;
  }
  return true;
}

void DownloadHandlerStream::CloseStream() {
  if (_stream >= 0) ::close(_stream);
  _stream = -1;
}

}  // namespace hearth::resfw
