/*
 * Chooses at construction between resuming, starting and skipping a download, and later answers
 * state queries from whichever of the request and handler still exists.
 */
#include "hearth/update/web_request_stream.h"

#include "hearth/runtime/web_pump.h"

namespace hearth::resfw {

WebRequestStream::WebRequestStream(const std::string& url, const std::string& savePath,
                                   std::int64_t fileSize, bool isFtp)
    : _fileSize(fileSize) {
  _loadHandler = std::make_unique<DownloadHandlerStream>(savePath, fileSize, isFtp && fileSize > 0);
  const std::int64_t have = _loadHandler->downSize();
  // With fileSize 100, a downSize() of 40 asks for "bytes=40-" and one of 100 sends nothing. With
  // no bytes yet, a request goes out even when fileSize is 0.
  if (have < 1 || have < fileSize) {
    _request = kiln::WebRequest::Get(url);
    if (have > 0) _request->SetRequestHeader("Range", "bytes=" + std::to_string(have) + "-");
    _request->SetDownloadHandler(*_loadHandler);
    _request->Send(WebPump::Requests());
  } else {
    _loadHandler->CloseStream();
    _isForceDone = true;
  }
}

WebRequestStream::~WebRequestStream() {
  Dispose();
}

bool WebRequestStream::isDone() const {
  if (_isForceDone) return true;
  return !_request || _request->isDone();
}

float WebRequestStream::downloadProgress() const {
  return _request ? _request->progress() : 1;
}

std::int64_t WebRequestStream::downSize() const {
  // After Dispose this falls back to the expected size, whatever was actually received.
  return _loadHandler ? _loadHandler->downSize() : _fileSize;
}

Status WebRequestStream::Outcome() const {
  if (!_request || !_request->isDone() || _request->error().empty()) return {};
  return Error{_request->error()};
}

// A repeat call does nothing, since the first leaves both pointers null.
void WebRequestStream::Dispose() {
  // The request borrows the handler: stop the transfer before the handler goes.
  if (_request) _request->Abort();
  if (_loadHandler) _loadHandler->Dispose();
  _request.reset();
  _loadHandler.reset();
}

}  // namespace hearth::resfw
