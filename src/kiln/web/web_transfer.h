#pragma once
// Internal: the state of one transfer, shared by its `WebRequest` and, while it runs, by the
// `WebRequests` pump, so that either may go away first and so that a request destroyed from
// inside its own callback is released only after libcurl has returned. Main thread only.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiln/web/download_handler.h"

namespace kiln {
class WebRequests;
}

namespace kiln::web_detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Transfer {
  enum class State { Unsent, Running, Done };

  Transfer(std::string method, std::string url) : method(std::move(method)), url(std::move(url)) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Builds the easy handle; false (with `error` set) when libcurl refuses the settings.
  [[nodiscard]] bool Prepare();
  // Ends the transfer with `errorText`. The caller holds a reference to this transfer.
  void Finish(std::string errorText);
  void DeliverCompletion();
  // Called with libcurl's result once it reports the transfer finished.
  void Conclude(CURLcode result);
  void FinalizeHeaders();
  bool live() const { return state == State::Running && !orphaned; }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);

  std::string method;
  std::string url;
  std::string postBody;
  HeaderList requestHeaders;
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds stallTimeout{0};
  std::string caFile;                      // empty: the system's authorities
  char errorBuffer[CURL_ERROR_SIZE] = {};  // libcurl's detail of the last failure
  std::uint64_t maxBodySize = 0;           // zero: unbounded
  std::size_t bufferSize = 0;              // zero: libcurl's default
  std::unique_ptr<DownloadHandler> ownedHandler;
  DownloadHandler* handler = nullptr;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  WebRequests* web = nullptr;
  State state = State::Unsent;
  bool orphaned = false;
  bool detachPending = false;
  bool completionPending = false;
  bool completed = false;
  bool headersFinal = false;

  std::string error;
  long responseCode = 0;
  std::optional<std::uint64_t> contentLength;
  std::uint64_t downloaded = 0;
  HeaderList responseHeaders;
  std::string statusVersion;
  bool sawLocation = false;
};

}  // namespace kiln::web_detail
