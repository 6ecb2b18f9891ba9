#pragma once
// One GET transfer of a deferred file into a file on disk, through DownloadHandlerStream: a
// shorter partial file left by an interrupted run is resumed with a "Range" request, and a
// file that already has the expected size needs no request at all. The request goes to the
// runtime's web pump. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hearth/runtime/result.h"
#include "hearth/update/download_handler_stream.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

class WebRequestStream {
 public:
  WebRequestStream(const std::string& url, const std::string& savePath, std::int64_t fileSize,
                   bool isFtp);
  ~WebRequestStream();
  WebRequestStream(const WebRequestStream&) = delete;
  WebRequestStream& operator=(const WebRequestStream&) = delete;

  [[nodiscard]] kiln::WebRequest* request() const { return _request.get(); }
  [[nodiscard]] bool isDone() const;
  [[nodiscard]] float downloadProgress() const;
  [[nodiscard]] std::int64_t downSize() const;
  // Ok unless the request has ended with a failure at the network or HTTP level.
  Status Outcome() const;
  // Closes the file, then aborts and releases the request.
  void Dispose();

 private:
  std::unique_ptr<kiln::WebRequest> _request;
  std::unique_ptr<DownloadHandlerStream> _loadHandler;
  bool _isForceDone = false;
  std::int64_t _fileSize = 0;
};

}  // namespace hearth::resfw
