/*
 * Runs one download through the installed DeferredDownloads and mirrors its outcome in the load
 * state. Load obtains the download, and Update polls it until it is done.
 */
#include "hearth/assets/web_out_request.h"

#include "hearth/assets/assets.h"

namespace hearth::resfw {

void WebOutRequest::Load() {
  if (_loadState != LoadState::Init) return;
  if (const auto& deferred = Assets::deferredDownloads()) download_ = deferred->Start(name);
  // Covers both a missing updater and one that returned null for this name.
  if (!download_) {
    OnError("WebOutRequest cannot start: " + name);
    return;
  }
  SetLoadState(LoadState::LodOut);
}

bool WebOutRequest::Update() {
  if (isDone()) return false;
  if (!download_) return true;
  if (!download_->isDone()) return true;
  // The outcome means something only after isDone(), hence the order of these checks.
  if (Status outcome = download_->outcome(); !outcome) {
    OnError(outcome.error().message);
    return false;
  }
  SetLoadState(LoadState::Loaded);
  return false;
}

float WebOutRequest::progress() const {
  if (isDone()) return 1;
  if (!download_) return 0;
  return download_->progress();
}

void WebOutRequest::Unload() {
  download_.reset();
  AssetRequest::Unload();
}

}  // namespace hearth::resfw
