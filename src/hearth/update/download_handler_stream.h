#pragma once
// A streaming download handler that appends a response body to a file, for the deferred
// updater. With `isFtp` an existing shorter file is resumed (its length counts in `downSize`)
// and one that is already `fileSize` long or longer is replaced; without it the file is always
// replaced. Errors are not examined here: the caller looks at the request. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiln/web/download_handler.h"

namespace hearth::resfw {

class DownloadHandlerStream final : public kiln::DownloadHandler {
 public:
  DownloadHandlerStream(const std::string& savePath, std::int64_t fileSize, bool isFtp);
  ~DownloadHandlerStream() override;
  DownloadHandlerStream(const DownloadHandlerStream&) = delete;
  DownloadHandlerStream& operator=(const DownloadHandlerStream&) = delete;

  // True but for a body longer than `fileSize` (when that is known): the file takes
  // `fileSize` bytes and the transfer stops with failure(). A chunk that cannot be written is
  // dropped and the file closed, which the caller's length check then reports.
  bool ReceiveData(std::span<const std::uint8_t> chunk) override;
  std::string_view failure() const override { return failure_; }
  void CompleteContent() override { CloseStream(); }
  void Dispose() { CloseStream(); }
  void CloseStream();

  // Bytes in the file: a resumed file's length plus what was written.
  [[nodiscard]] std::int64_t downSize() const { return m_downSize; }
  [[nodiscard]] bool isOpen() const { return _stream >= 0; }

 private:
  int _stream = -1;
  std::int64_t m_downSize = 0;
  std::int64_t fileSize_ = 0;
  std::string failure_;
};

}  // namespace hearth::resfw
