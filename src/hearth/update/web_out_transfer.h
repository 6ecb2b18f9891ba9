#pragma once
// One requester of a deferred file's shared transfer (what an on-demand download request
// holds). The first requester of a file drives the transfer: it polls the stream and ends the
// transfer through LaterUpdateManager::LoadOutOver. Later requesters of the same file wait
// until it is over and fail with "load out error " + name when it failed. A file that is no
// longer listed as needed (installed meanwhile) is done at once. A driver that goes
// away before the end ends the transfer as aborted, so no waiter is left hanging.
// Main thread only.

#include <memory>
#include <string>

#include "hearth/update/web_request_info.h"

namespace hearth::resfw {

class WebOutTransfer {
 public:
  // Gets or starts the shared transfer of `name` from LaterUpdateManager::Instance().
  explicit WebOutTransfer(std::string name);
  ~WebOutTransfer();
  WebOutTransfer(const WebOutTransfer&) = delete;
  WebOutTransfer& operator=(const WebOutTransfer&) = delete;

  // One step; true once the transfer is over for this requester.
  bool Poll();
  [[nodiscard]] bool isDone() const { return done_; }
  [[nodiscard]] bool isWaitLoadOut() const { return _isWaitLoadOut; }
  [[nodiscard]] float progress() const;
  // Empty on success.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  void Fail(std::string e);

  std::string name_;
  std::shared_ptr<WebRequestInfo> _requestInfo;
  bool _isWaitLoadOut = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace hearth::resfw
