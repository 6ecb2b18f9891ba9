/*
 * Moves a load request through its states and delivers the result to its listeners. State changes
 * go through SetLoadState; entering Loaded leads to Complete, which runs callbacks at once for a
 * synchronous request and hands an asynchronous one to LoadAsyncCall. The reference count cuts
 * across this: when it reaches zero, waiting callbacks are dropped and the idle time starts.
 */
#include "hearth/assets/asset_request.h"

#include <exception>

#include "hearth/assets/assets_env.h"
#include "hearth/assets/load_async_call.h"

namespace hearth::resfw {

void AssetRequest::Release() {
  Reference::Release();
  if (refCount <= 0) {
    callbackList.reset();
    lastUseTime = static_cast<float>(env::RealNow());
  }
}

// Released at 100 s with outTime 60, a request stays at 159 s and qualifies at 160 s.
bool AssetRequest::IsUseUnload(float nowTime, float outTime) {
  return isDone() && IsUnused() && nowTime - lastUseTime >= outTime;
}

void AssetRequest::Load() {
  if (_loadState != LoadState::Init) return;
  OnError("AssetRequest asset = nil: " + name);
}

void AssetRequest::Unload() {
  asset.reset();
  SetLoadState(LoadState::Unload);
  SetError({});
  callbackList.reset();
}

void AssetRequest::UnloadNow() {
  refCount = 0;
  Unload();
}

// The error is set first because SetLoadState logs it and may run callbacks that read error().
void AssetRequest::OnError(std::string errorMsg) {
  SetError(std::move(errorMsg));
  SetLoadState(LoadState::Loaded);
}

void AssetRequest::SetLoadState(LoadState state) {
  if (!error().empty()) env::Log().Error("asset request error: " + name + " , " + error());
  _loadState = state;
  if (state == LoadState::Loaded) Complete();
}

void AssetRequest::Complete() {
  if (!callbackList || callbackList->empty()) return;
  if (isAsync()) {
    LoadAsyncCall::Instance().AddAsyncCall(shared_from_this(), loadPriority);
    return;
  }
  // The list is moved out before the loop, so a callback that adds or removes listeners or
  // releases the request cannot disturb the iteration. `keep` holds the request alive meanwhile.
  auto keep = shared_from_this();
  auto list = std::move(*callbackList);
  callbackList.reset();
  for (auto& [id, cb] : list) Invoke(cb, *this);
}

ListenerId AssetRequest::AddListener(AssetCallback callback) {
  if (!callback) return 0;
  ListenerId id = nextListener_++;
  // A finished synchronous request calls back before this returns; a finished asynchronous one
  // stores the callback and schedules it.
  if (isDone() && !isAsync()) {
    auto keep = shared_from_this();
    Invoke(callback, *this);
    return id;
  }
  if (!callbackList) callbackList.emplace().reserve(5);
  callbackList->emplace_back(id, std::move(callback));
  if (isDone()) LoadAsyncCall::Instance().AddAsyncCall(shared_from_this(), loadPriority);
  return id;
}

bool AssetRequest::RemoveListener(ListenerId id) {
  if (!callbackList) return false;
  for (auto it = callbackList->begin(); it != callbackList->end(); ++it)
    if (it->first == id) {
      callbackList->erase(it);
      return true;
    }
  return false;
}

bool AssetRequest::AsyncCallback(double deadline) {
  if (refCount <= 0 || !callbackList || _loadState == LoadState::Unload) return true;
  auto keep = shared_from_this();
  while (callbackList && !callbackList->empty()) {
    // Each callback leaves the list before it runs, so it runs once even if it changes the list.
    // The deadline is tested afterwards, so a late call still makes progress.
    AssetCallback cb = std::move(callbackList->front().second);
    callbackList->erase(callbackList->begin());
    Invoke(cb, *this);
    if (!callbackList) return true;  // a callback gave back the last reference
    if (callbackList->empty()) break;
    if (env::RealNow() > deadline) return false;
  }
  callbackList.reset();
  return true;
}

void AssetRequest::Invoke(const AssetCallback& cb, AssetRequest& self) {
  try {
    cb(self);
  } catch (const std::exception& e) {
    env::Log().Error(std::string("AsyncCallback error , ") + e.what());
  } catch (...) {
    env::Log().Error("AsyncCallback error , unknown failure");
  }
}

}  // namespace hearth::resfw
