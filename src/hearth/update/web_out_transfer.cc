#include "hearth/update/web_out_transfer.h"

#include <exception>

#include "hearth/runtime/runtime.h"
#include "hearth/update/later_update_manager.h"
#include "hearth/update/versions.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

WebOutTransfer::WebOutTransfer(std::string name) : name_(std::move(name)) {
  auto& manager = LaterUpdateManager::Instance();
  // A request queued before another requester installed the file must not fetch it again
  // (unlisted, it would be fetched without a length or hash to check it against).
  if (!manager.HasTransfer(name_) && !Versions::IsNeedDownload(name_)) {
    done_ = true;
    return;
  }
  _requestInfo = manager.LoadOut(name_, true);
  if (!_requestInfo || !_requestInfo->request) {
    Fail("load _requestInfo == null:" + name_);
    return;
  }
  _isWaitLoadOut = _requestInfo->IsStart;
  _requestInfo->IsStart = true;
}

WebOutTransfer::~WebOutTransfer() {
  if (done_ || _isWaitLoadOut || !_requestInfo || _requestInfo->IsOver) return;
  // Without a runtime the manager is gone too, and the stream closes with the info.
  if (!Runtime::HasCurrent()) return;
  try {
    (void)LaterUpdateManager::Instance().LoadOutOver(*_requestInfo,
                                                     std::string(kiln::kRequestAborted));
  } catch (const std::exception&) {
    // A destructor must not throw; the stream still closes with the info.
  }
}

void WebOutTransfer::Fail(std::string e) {
  error_ = std::move(e);
  done_ = true;
  _requestInfo.reset();
}

bool WebOutTransfer::Poll() {
  if (done_) return true;
  if (!_requestInfo) {
    Fail("_requestInfo == null:" + name_);
    return true;
  }
  if (_isWaitLoadOut) {
    if (!_requestInfo->IsOver) return false;
    if (_requestInfo->IsError) {
      Fail("load out error " + name_);
      return true;
    }
  } else {
    auto* stream = _requestInfo->request.get();
    if (!stream) {
      Fail("_requestInfo.request == null:" + name_);
      return true;
    }
    if (!stream->isDone()) return false;
    Status installed =
        LaterUpdateManager::Instance().LoadOutOver(*_requestInfo, ErrorText(stream->Outcome()));
    if (!installed) {
      Fail(installed.error().message);
      return true;
    }
  }
  done_ = true;
  _requestInfo.reset();
  return true;
}

float WebOutTransfer::progress() const {
  if (done_) return 1;
  if (!_requestInfo || !_requestInfo->request) return 1;
  return _requestInfo->request->downloadProgress();
}

}  // namespace hearth::resfw
