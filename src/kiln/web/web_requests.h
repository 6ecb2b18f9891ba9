#pragma once
// The pump of all web requests: owns libcurl's multi handle. The engine's frame loop calls
// `Pump()` once per frame on the main thread; every handler callback and completion happens
// inside that call (or inside `WebRequest::Abort`). How many transfers run at once is the
// caller's choice. Destroying the pump ends its unfinished requests with "Request aborted".
// Main thread only; `Pump` must not be called from inside a handler.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiln {

class WebRequest;
namespace web_detail {
struct Transfer;
}

class WebRequests {
 public:
  WebRequests();
  ~WebRequests();
  WebRequests(const WebRequests&) = delete;
  WebRequests& operator=(const WebRequests&) = delete;

  // Advances every transfer without blocking and delivers their callbacks.
  void Pump();
  // Blocks up to `timeout` until some transfer has work; for headless loops and tests.
  void Wait(std::chrono::milliseconds timeout);

  [[nodiscard]] std::size_t active() const { return active_.size(); }

  // The receive buffer of requests sent here that set none (WebRequest::SetBufferSize);
  // zero (the default) leaves libcurl's own, 16 KiB.
  void SetBufferSize(std::size_t bytes) { bufferSize_ = bytes; }
  [[nodiscard]] std::size_t bufferSize() const { return bufferSize_; }

  // Time-outs of every request sent here: to connect, without a single body byte arriving
  // (a stall, counted in whole seconds), and for the whole transfer unless the request sets
  // its own. Zero leaves that one unbounded (the default for all three).
  struct Timeouts {
    std::chrono::milliseconds connect{0};
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds total{0};
  };
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  [[nodiscard]] const Timeouts& timeouts() const { return timeouts_; }

  // The certificate authorities (a PEM file) that HTTPS peers of requests sent here must chain
  // to; empty (the default) trusts the system's. Peers are verified either way.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }
  [[nodiscard]] const std::string& caFile() const { return caFile_; }

 private:
  friend class WebRequest;
  friend struct web_detail::Transfer;
  using TransferPtr = std::shared_ptr<web_detail::Transfer>;

  void Add(const TransferPtr& t);
  void Detach(web_detail::Transfer& t);
  void Settle();

  void* multi_ = nullptr;
  std::unordered_map<void*, TransferPtr> active_;
  std::vector<TransferPtr> toAdd_;
  std::size_t bufferSize_ = 0;
  Timeouts timeouts_;
  std::string caFile_;
  bool inPerform_ = false;
  bool pumping_ = false;
};

}  // namespace kiln
