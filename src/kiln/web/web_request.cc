/*
 * Runs one transfer on a libcurl easy handle, with the state in a Transfer that WebRequest shares
 * with the pump. Send fills in the pump's defaults, has Prepare set up the handle and hands the
 * Transfer over; libcurl then feeds OnHeader and OnWrite, which pass the final response on to the
 * handler, and Conclude turns libcurl's result into the error text. Normal ends, aborts and
 * handler stops go through Finish, which takes effect once. Any handler call may abort or destroy
 * the request, so the code checks after such calls whether the transfer is still live before it
 * goes on.
 */
#include "kiln/web/web_request.h"

#include <algorithm>
#include <cctype>

#include "kiln/web/http_status.h"
#include "kiln/web/web_requests.h"
#include "kiln/web/web_transfer.h"

namespace kiln {
namespace web_detail {
namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// unsigned casts keep tolower defined for bytes above 127.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Line ends are cut only at the back, where libcurl leaves them on header lines. A line of just CR
// LF becomes empty, which is how OnHeader sees the end of a header block.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool IsFileUrl(std::string_view url) {
  return url.size() >= 7 && EqualsIgnoreCase(url.substr(0, 7), "file://");
}

}  // namespace

// The handle goes first: libcurl does not copy the header list, so it must exist as long as the
// handle may use it.
Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  if (headerList) curl_slist_free_all(headerList);
}

// Hands libcurl this object's address for its callbacks and error buffer, so a Transfer must not
// move afterwards. On false, error holds libcurl's text.
bool Transfer::Prepare() {
  easy = curl_easy_init();
  if (!easy) {
    error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return false;
  }
  const bool isFile = IsFileUrl(url);
  for (const auto& [name, value] : requestHeaders) {
    // libcurl ignores request headers for file://, but honours a byte range given this way.
    if (isFile && EqualsIgnoreCase(name, "Range")) {
      // CURLOPT_RANGE takes the bare range, so "bytes=100-199" is passed as "100-199".
      std::string_view range = Trim(value);
      if (range.starts_with("bytes=")) range.remove_prefix(6);
      curl_easy_setopt(easy, CURLOPT_RANGE, std::string(range).c_str());
      continue;
    }
    headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
  }
  if (method == "POST") {
    // Without this libcurl waits for a "100 Continue" that plain servers never send.
    headerList = curl_slist_append(headerList, "Expect:");
    // The size has to be set before COPYPOSTFIELDS, which uses it to know how many bytes to copy.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, postBody.c_str());
  }
  CURLcode rc = CURLE_OK;
  // After the first failure the remaining options are skipped, so rc keeps the error that came
  // first.
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https,file");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) set(CURLOPT_CAINFO, caFile.c_str());
  errorBuffer[0] = '\0';
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  // libcurl counts this limit in whole seconds, so it is rounded up: 2500 ms gives (2500 + 999) /
  // 1000 = 3 s.
  if (stallTimeout.count() > 0) {
    // No byte at all for that long: libcurl's speed check at one byte per second.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<std::int64_t>(1, (stallTimeout.count() + 999) / 1000)));
  }
  // Lets libcurl refuse a body by its announced length; OnWrite holds the same bound while the
  // bytes come in.
  if (maxBodySize > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodySize));
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (headerList) set(CURLOPT_HTTPHEADER, headerList);
  // Out-of-range sizes are pulled to the nearest bound, so 512 becomes 1024. Zero leaves libcurl's
  // own default.
  if (bufferSize > 0)
    set(CURLOPT_BUFFERSIZE,
        static_cast<long>(std::clamp(bufferSize, kMinBufferSize, kMaxBufferSize)));
  if (rc != CURLE_OK) error = curl_easy_strerror(rc);
  return rc == CURLE_OK;
}

// The first call decides the error text; later ones return at once. Completion can destroy the
// request, so callers must not count on it afterwards.
void Transfer::Finish(std::string errorText) {
  if (state == State::Done) return;
  state = State::Done;
  error = std::move(errorText);
  // libcurl does not allow a handle to be removed from inside its callbacks, so both steps are
  // only flagged here.
  if (web && web->inPerform_) {
    detachPending = true;
    completionPending = true;
    return;
  }
  if (web) web->Detach(*this);
  DeliverCompletion();
}

void Transfer::DeliverCompletion() {
  completionPending = false;
  if (completed || orphaned || !handler) return;
  // Set before the call, so a handler that ends up here again from CompleteContent is not
  // completed twice.
  completed = true;
  handler->CompleteContent();
}

// Picks the error text in order: size limit, libcurl failure, HTTP status of 400 and above, then
// the handler's own failure. A transfer already Done keeps its text, so the write error caused by
// a callback returning 0 does not replace "Request aborted".
void Transfer::Conclude(CURLcode result) {
  // For a successful transfer whose callbacks have not announced the response yet. The handler may
  // end the transfer in there, hence the state check that follows.
  if (result == CURLE_OK) FinalizeHeaders();
  if (state != State::Running) return;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
  std::string text;
  if (result == CURLE_FILESIZE_EXCEEDED) {
    text = std::string(kBodyTooLarge) + std::to_string(maxBodySize) + " bytes";
  } else if (result != CURLE_OK) {
    text = curl_easy_strerror(result);
    // A refused certificate says why (expired, unknown authority, wrong name).
    const bool tls = result == CURLE_PEER_FAILED_VERIFICATION ||
                     result == CURLE_SSL_CONNECT_ERROR || result == CURLE_SSL_CACERT_BADFILE;
    if (tls && errorBuffer[0] != '\0') text += std::string(": ") + errorBuffer;
  } else if (responseCode >= 400) {
    // FinalizeHeaders left the status line in error; it is passed on because Finish overwrites
    // that field.
    text = error;
  } else if (handler && !orphaned && !handler->failure().empty()) {
    text = handler->failure();
  }
  Finish(std::move(text));
}

// Runs once per transfer, from the end of the final header block, the first body chunk or
// Conclude, whichever comes first. That gives the handler the status before any body.
void Transfer::FinalizeHeaders() {
  if (headersFinal) return;
  headersFinal = true;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
  if (!contentLength) {
    // libcurl reports -1 for an unknown length, which leaves contentLength unset.
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
      contentLength = static_cast<std::uint64_t>(length);
  }
  if (responseCode >= 400)
    error = HttpStatusLine(statusVersion.empty() ? "HTTP/1.1" : statusVersion,
                           static_cast<int>(responseCode));
  if (!handler || !live()) return;
  handler->ReceiveResponseCode(responseCode);
  if (contentLength && live()) handler->ReceiveContentLengthHeader(*contentLength);
}

// Called by libcurl once per header line. Returning anything but n makes libcurl end the transfer.
size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  if (!t->live()) return 0;
  std::string_view line(data, n);
  // A status line opens a new block, after a redirect or an interim response, so what the previous
  // block left is dropped and only the last response's headers remain.
  if (line.starts_with("HTTP/")) {
    t->responseHeaders.clear();
    t->contentLength.reset();
    t->sawLocation = false;
    t->statusVersion = std::string(line.substr(0, line.find(' ')));
    return n;
  }
  if (Trim(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // A 103 is interim (103 / 100 = 1) and a 302 with Location gets followed, so more headers are
    // to come. A 304 without Location is final.
    const bool interim = code / 100 == 1;
    const bool followed = code / 100 == 3 && t->sawLocation;
    if (!interim && !followed) t->FinalizeHeaders();
    return t->live() ? n : 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  if (EqualsIgnoreCase(name, "Content-Length")) {
    std::uint64_t length = 0;
    // One character that is not a digit, as in "12a", leaves the length unset, and FinalizeHeaders
    // then asks libcurl.
    bool digits = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9')
        digits = false;
      else
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) t->contentLength = length;
  } else if (EqualsIgnoreCase(name, "Location")) {
    t->sawLocation = true;
  }
  t->responseHeaders.emplace_back(std::string(name), std::string(value));
  return n;
}

// Receives body chunks under the same return rule as OnHeader. A chunk that would pass the limit
// is dropped whole: with a limit of 1000 and 900 bytes taken, 200 more end the transfer.
size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  if (!t->live()) return 0;
  t->FinalizeHeaders();
  if (!t->live()) return 0;
  if (t->maxBodySize > 0 && t->downloaded + n > t->maxBodySize) {
    // A body without a length, or longer than it said: stop before it takes any more.
    t->Finish(std::string(kBodyTooLarge) + std::to_string(t->maxBodySize) + " bytes");
    return 0;
  }
  t->downloaded += n;
  if (t->handler && !t->handler->ReceiveData({reinterpret_cast<const std::uint8_t*>(data), n})) {
    // A handler that called Abort itself has already set the error, so only a plain false is
    // turned into one here.
    if (t->live()) {
      std::string_view why = t->handler->failure();
      t->Finish(std::string(why.empty() ? kRequestAborted : why));
    }
    return 0;
  }
  return t->live() ? n : 0;
}

}  // namespace web_detail

WebRequest::WebRequest(std::string method, std::string url)
    : t_(std::make_shared<web_detail::Transfer>(std::move(method), std::move(url))) {
  SetDownloadHandler(std::make_unique<DownloadHandlerBuffer>());
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::unique_ptr<WebRequest>(new WebRequest("GET", std::move(url)));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
  std::unique_ptr<WebRequest> request(new WebRequest("POST", std::move(url)));
  request->t_->postBody = form.Encode();
  request->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  return request;
}

// Orphaning the Transfer first keeps CompleteContent from being called for a destroyed request,
// even if a completion was already pending. The local pointer keeps the Transfer alive through the
// detach.
WebRequest::~WebRequest() {
  auto t = std::move(t_);
  t->orphaned = true;
  if (t->state != web_detail::Transfer::State::Running) return;
  t->state = web_detail::Transfer::State::Done;
  t->error = kRequestAborted;
  if (t->web && t->web->inPerform_) {
    t->detachPending = true;
  } else if (t->web) {
    t->web->Detach(*t);
  }
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > 32 && c < 127 && c != ':';
  });
  // The length is given because the set contains a NUL, which would otherwise end the literal
  // early.
  const bool valueOk = value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  if (!nameOk || !valueOk) return false;
  auto& headers = t_->requestHeaders;
  // Names match without regard to case: setting "range" and then "Range" keeps one entry, with the
  // first spelling and the last value.
  auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) {
    return web_detail::EqualsIgnoreCase(h.first, name);
  });
  if (it != headers.end()) {
    it->second = std::string(value);
  } else {
    headers.emplace_back(std::string(name), std::string(value));
  }
  return true;
}

// Null leaves the request without a handler; body bytes are then counted and dropped.
void WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
  t_->ownedHandler = std::move(handler);
  t_->handler = t_->ownedHandler.get();
}

void WebRequest::SetDownloadHandler(DownloadHandler& borrowed) {
  t_->ownedHandler.reset();
  t_->handler = &borrowed;
}

void WebRequest::SetTimeout(std::chrono::milliseconds timeout) {
  t_->timeout = timeout;
}

void WebRequest::SetMaxBodySize(std::uint64_t bytes) {
  t_->maxBodySize = bytes;
}

void WebRequest::SetBufferSize(std::size_t bytes) {
  t_->bufferSize = bytes;
}

void WebRequest::Send(WebRequests& web) {
  if (t_->state != web_detail::Transfer::State::Unsent) return;
  if (t_->bufferSize == 0) t_->bufferSize = web.bufferSize();
  if (t_->timeout.count() == 0) t_->timeout = web.timeouts().total;
  t_->connectTimeout = web.timeouts().connect;
  t_->stallTimeout = web.timeouts().stall;
  t_->caFile = web.caFile();
  // The transfer never reaches the pump in this case, so it finishes inside Send, handler
  // completion included. The local pointer keeps it alive should the handler destroy the request.
  if (!t_->Prepare()) {
    t_->state = web_detail::Transfer::State::Running;
    auto t = t_;
    t->Finish(t->error);
    return;
  }
  web.Add(t_);
}

void WebRequest::Abort() {
  auto t = t_;  // completion may destroy this request
  // An unsent request ends as Done too, so a later Send does nothing.
  if (t->state == web_detail::Transfer::State::Unsent)
    t->state = web_detail::Transfer::State::Running;
  t->Finish(std::string(kRequestAborted));
}

bool WebRequest::isDone() const {
  return t_->state == web_detail::Transfer::State::Done;
}
// For a status of 400 and above the text is there as soon as the headers are final, before
// isDone() turns true.
const std::string& WebRequest::error() const {
  return t_->error;
}
long WebRequest::responseCode() const {
  return t_->responseCode;
}
std::uint64_t WebRequest::downloadedBytes() const {
  return t_->downloaded;
}
const std::string& WebRequest::url() const {
  return t_->url;
}
const std::string& WebRequest::method() const {
  return t_->method;
}
DownloadHandler* WebRequest::downloadHandler() const {
  return t_->handler;
}

// 250 of 1000 bytes give 0.25. A zero length is answered early to avoid dividing by it, and the
// result is capped in case more arrives than was announced.
float WebRequest::progress() const {
  if (isDone()) return 1.0f;
  if (!t_->contentLength || *t_->contentLength == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(t_->downloaded) /
                                           static_cast<double>(*t_->contentLength)));
}

// The first of several equal names wins. The view points into the stored headers, so it must not
// be kept past the request or while headers still arrive.
std::string_view WebRequest::GetResponseHeader(std::string_view name) const {
  for (const auto& [key, value] : t_->responseHeaders)
    if (web_detail::EqualsIgnoreCase(key, name)) return value;
  return {};
}

}  // namespace kiln
