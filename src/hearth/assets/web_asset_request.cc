/*
 * Fetches the request's name as a URL and turns the finished body into an asset, text or bytes.
 * Load sends the request through the shared pump, and Update is then polled: true asks for another
 * call, false means the request has ended, loaded or failed.
 */
#include "hearth/assets/web_asset_request.h"

#include "hearth/runtime/web_pump.h"
#include "hearth/update/decode_limits.h"
#include "kiln/bundle/asset_decoders.h"

namespace hearth::resfw {

WebAssetRequest::~WebAssetRequest() = default;

void WebAssetRequest::Load() {
  if (_loadState != LoadState::Init) return;
  request_ = kiln::WebRequest::Get(name);
  request_->Send(WebPump::Requests());
  SetLoadState(LoadState::LoadAsset);
}

// The returned reference may point into the web request, so it must not be kept across Unload,
// which destroys that object.
const std::string& WebAssetRequest::error() const {
  if (request_ && !request_->error().empty()) return request_->error();
  return AssetRequest::error();
}

bool WebAssetRequest::Update() {
  if (isDone()) return false;
  if (_loadState != LoadState::LoadAsset) return true;
  if (!request_) {
    OnError("www == null:" + name);
    return false;
  }
  if (!request_->error().empty()) {
    OnError(request_->error());
    return false;
  }
  if (!request_->isDone()) return true;
  auto* h = request_->downloadHandler();
  // Without a download handler the body counts as empty.
  auto data = h ? h->data() : std::span<const std::uint8_t>{};
  std::string decodeError;
  switch (assetType) {
    case kiln::AssetType::Texture2D:
      asset = kiln::DecodeImage(name, data, decodeError, resfw::CurrentDecodeLimits());
      break;
    case kiln::AssetType::AudioClip:
      asset = kiln::DecodeOggVorbis(name, data, decodeError);
      break;
    case kiln::AssetType::TextAsset:
      text.assign(reinterpret_cast<const char*>(data.data()), data.size());
      break;
    default:
      bytes.assign(data.begin(), data.end());
      break;
  }
  // Only the two decoders can set this text, so the text and bytes cases always go on to Loaded.
  if (!decodeError.empty()) {
    OnError(std::move(decodeError));
    return false;
  }
  SetLoadState(LoadState::Loaded);
  return false;
}

float WebAssetRequest::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  if (!request_) return 1;
  return request_->progress();
}

void WebAssetRequest::Unload() {
  request_.reset();
  AssetRequest::Unload();
}

}  // namespace hearth::resfw
