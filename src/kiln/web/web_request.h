#pragma once
// One HTTP(S) or file:// transfer: a GET or a URL-encoded form POST with request headers
// (notably "Range"), a download handler for the body, a timeout, redirects followed and
// certificate checks always on. Configure it, `Send` it to a `WebRequests` pump, then poll
// `isDone()` or `co_await` it (it is an awaitable: `keepWaiting()` is true until done).
//
// The outcome: `error()` is empty on success, curl's message for a network failure,
// "HTTP/1.1 404 Not Found" (status-line form, standard reason phrase) for a status of 400 and
// above, "Request aborted" after `Abort()` or a handler's stop, and kBodyTooLarge followed by
// the limit for a body above its bound. Connect, stall and total time-outs come from the pump
// (WebRequests::SetTimeouts) unless the request sets its own total. Handlers run inside
// `WebRequests::Pump()`, or inside `Abort()` for the aborted request.
//
// Destroying the request at any time (even from inside its own handler) stops the transfer
// and releases it. Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kiln/web/download_handler.h"
#include "kiln/web/web_form.h"

namespace kiln {

class WebRequests;
namespace web_detail {
struct Transfer;
}

inline constexpr std::string_view kRequestAborted = "Request aborted";
inline constexpr std::string_view kBodyTooLarge = "Response body larger than ";
// The receive buffer sizes libcurl accepts.
inline constexpr std::size_t kMinBufferSize = 1024;
inline constexpr std::size_t kMaxBufferSize = std::size_t{10} << 20;

class WebRequest {
 public:
  // A GET whose body is kept in memory (a `DownloadHandlerBuffer`) unless a handler is set.
  [[nodiscard]] static std::unique_ptr<WebRequest> Get(std::string url);
  // A POST of `form` as application/x-www-form-urlencoded, body kept in memory.
  [[nodiscard]] static std::unique_ptr<WebRequest> Post(std::string url, const WebForm& form);

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Before Send. A header set twice keeps the last value. A name that is not a plain token, or
  // a value holding a line break or NUL, could smuggle extra header lines: such a header is
  // refused and the answer is false.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  void SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
  // A handler the caller owns; it must outlive the request or its completion.
  void SetDownloadHandler(DownloadHandler& borrowed);
  // The whole transfer's limit; zero (the default) takes the pump's `timeouts().total`, and
  // zero there means none.
  void SetTimeout(std::chrono::milliseconds timeout);
  // The most body bytes taken: a Content-Length above it, or a body that grows past it, ends
  // the transfer at once with an error. Zero (the default) is unbounded.
  void SetMaxBodySize(std::uint64_t bytes);
  // Before Send: the most body bytes read from the connection at once, and so the largest
  // chunk the handler gets (libcurl may hand over smaller ones). Larger means fewer reads for
  // big bodies, at that much memory per running transfer. Zero (the default) takes the
  // pump's `bufferSize()`. Kept within kMinBufferSize..kMaxBufferSize.
  void SetBufferSize(std::size_t bytes);

  // Starts the transfer on `web`'s next pump. A second Send is ignored.
  void Send(WebRequests& web);
  // Ends the transfer now with "Request aborted"; the handler sees completion. No-op once done.
  void Abort();

  [[nodiscard]] bool isDone() const;
  [[nodiscard]] bool keepWaiting() const { return !isDone(); }
  [[nodiscard]] const std::string& error() const;
  [[nodiscard]] long responseCode() const;
  [[nodiscard]] std::uint64_t downloadedBytes() const;
  // 0..1 from the Content-Length header; 0 while unknown, 1 once done.
  [[nodiscard]] float progress() const;
  [[nodiscard]] const std::string& url() const;
  [[nodiscard]] const std::string& method() const;
  // A header of the final response, empty when absent. Names compare case-insensitively.
  [[nodiscard]] std::string_view GetResponseHeader(std::string_view name) const;
  [[nodiscard]] DownloadHandler* downloadHandler() const;

 private:
  WebRequest(std::string method, std::string url);
  std::shared_ptr<web_detail::Transfer> t_;
};

}  // namespace kiln
