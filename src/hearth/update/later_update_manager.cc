/*
 * Works through the deferred list one file at a time. Init fills the first queue; OnUpdate passes
 * its gates and calls LoadOne, which picks a queue by the pattern and hands a name to the host;
 * OnLoadOutEnd books the result and sets the pause. LoadOut and LoadOutOver share a running
 * transfer by file path through mInfos, then check the temporary file and move it into place.
 * After Init nothing loads until SetStopLoad(false).
 */
#include "hearth/update/later_update_manager.h"

#include <stdexcept>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/file_system.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/versions.h"
#include "hearth/util/safe_path.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {

namespace {

// The count must exceed this, so the ninth failure in a row leaves the normal pattern.
constexpr std::int32_t kMaxNormalFailures = 8;
constexpr std::int32_t kBackgroundPriority = 1;

kiln::Log& Log() {
  return Runtime::Current().log();
}

}  // namespace

LaterUpdateManager& LaterUpdateManager::Instance() {
  return Runtime::Current().State<LaterUpdateManager>();
}

double LaterUpdateManager::Now() const {
  if (host_.realtime) return host_.realtime();
  auto* engine = Runtime::Current().engine();
  return engine ? engine->time().realtimeSinceStartup() : 0;
}

void LaterUpdateManager::Init(std::function<void()> finished, Progress progress) {
  finishedCall = std::move(finished);
  progressCall = std::move(progress);
  for (const auto& [name, file] : Versions::state().later.laterUpdateFileList) {
    loadOutFirst.push_back(name);
    auto [it, added] = listSizes_.emplace(name, file.len);
    if (added) listBytes_ += file.len;
  }
  cricleQueue = {&loadOutFirst, &loadOutSecond, &loadOutThird};
  initDone_ = true;
  isStopLoad = true;
}

void LaterUpdateManager::OnUpdate() {
  if (isStopLoad) return;
  if (nextLoadTime > 0 && Now() < nextLoadTime) return;
  if (isLoading || !initDone_ || !host_.loadOutQueue) return;
  if (host_.frameRateLow && host_.frameRateLow()) return;
  // A file in flight is in no queue, but the isLoading test above has already returned for it, so
  // three empty queues mean the list is worked off.
  for (const auto* q : cricleQueue) {
    if (!q->empty()) {
      LoadOne();
      return;
    }
  }
  OnFinished();
}

// Each call takes one step of the pattern, even when the chosen queue is empty; a later frame then
// tries the next step. Normal steps 0 to 8 visit queues 0, 0, 1, 0, 0, 1, 0, 0, 2, so without
// failures steps 2, 5 and 8 load nothing.
void LaterUpdateManager::LoadOne() {
  const std::int32_t q = isNormal ? cricleNormal[index % cricleNormal.size()]
                                  : cricleSpecail[index % cricleSpecail.size()];
  ++index;
  // A failure moves a file from queue 0 to queue 1, the next one to queue 2, where further
  // failures return it. The pointer still fits in OnLoadOutEnd because OnUpdate starts no other
  // file in between.
  failedQueue = q == 0 ? &loadOutSecond : &loadOutThird;
  auto& queue = *cricleQueue[q];
  if (queue.empty()) return;
  std::string name = std::move(queue.front());
  queue.pop_front();
  if (!Versions::IsNeedDownload(name)) {
    ReportDone(name, false);
    return;
  }
  // Set before the call, so a callback that runs inside it still leaves the flag cleared.
  isLoading = true;
  loadStarted_ = Now();
  host_.loadOutQueue(name, kBackgroundPriority,
                     [this, name](const std::string& error) { OnLoadOutEnd(name, error); });
}

void LaterUpdateManager::OnLoadOutEnd(const std::string& name, const std::string& error) {
  if (error.empty()) {
    failedAccTimes = 0;
    if (!isNormal) {
      isNormal = true;
      index = 0;
    }
    fetchSeconds_ += Now() - loadStarted_;
    ReportDone(name, true);
  } else {
    failedQueue->push_back(name);
    ++failedAccTimes;
    if (isNormal && failedAccTimes > kMaxNormalFailures) {
      isNormal = false;
      index = 0;
    }
  }
  isLoading = false;
  if (intervalTime > 0) nextLoadTime = Now() + intervalTime;
}

// With files of 300 and 100 bytes, the first already present and the second fetched in 2 seconds,
// the reports are (300, 400, 0) and (400, 400, 50): skipped files move the position but not the
// speed.
void LaterUpdateManager::ReportDone(const std::string& name, bool fetched) {
  auto it = listSizes_.find(name);
  if (it == listSizes_.end()) return;
  doneBytes_ += it->second;
  if (fetched) fetchedBytes_ += it->second;
  listSizes_.erase(it);  // a file retried or queued twice counts once
  const float speed = fetchSeconds_ > 0
                          ? static_cast<float>(static_cast<double>(fetchedBytes_) / fetchSeconds_)
                          : 0.0f;
  if (progressCall) progressCall(doneBytes_, listBytes_, speed);
}

void LaterUpdateManager::OnFinished() {
  if (finishedCall) finishedCall();
  // Set after the callback, so the loader ends paused whatever the callback did; left running,
  // OnUpdate would finish again on later frames.
  isStopLoad = true;
}

std::shared_ptr<WebRequestInfo> LaterUpdateManager::LoadOut(const std::string& filePath,
                                                            bool isFtp) {
  if (auto it = mInfos.find(filePath); it != mInfos.end()) return it->second;
  try {
    auto v = Versions::GetLaterUpdateVFile(filePath);
    // Without a version entry the size is 0 and the hash empty, which makes LoadOutOver skip the
    // comparison with the entry.
    std::string h = v ? v->hash : std::string();
    const std::int64_t size = v ? v->len : 0;
    // Both the name and the hash come from the server's lists: neither may lead the write
    // outside the update path.
    if (!IsSafeRelativeName(filePath) || !IsSafeRelativeName(filePath + h))
      throw std::invalid_argument("unsafe file name");
    if (!host_.downloadUrl) throw std::logic_error("no download URL source");
    // The temporary name is the target plus its hash: "ui.ab" with hash "1a2b" is written to
    // "ui.ab1a2b", so partial data of a version with another hash lies in a different file.
    const std::string t = Versions::state().config.updatePath + filePath + h;
    if (auto why = JoinedPathProblem(Versions::state().config.updatePath, t))
      throw std::invalid_argument("unsafe path " + t + ": " + *why);
    auto stream = std::make_unique<WebRequestStream>(host_.downloadUrl(filePath), t, size, isFtp);
    auto info = std::make_shared<WebRequestInfo>(filePath, t, std::move(stream), size, h);
    mInfos.emplace(filePath, info);
    return info;
  } catch (const std::exception& e) {
    Log().Error("LoadOut exception " + filePath + " , " + e.what());
    return nullptr;
  }
}

Status LaterUpdateManager::LoadOutOver(WebRequestInfo& info, const std::string& errorMsg) {
  const std::string filePath = info.filePath;
  std::string error = errorMsg;
  try {
    if (info.request) info.request->Dispose();
    info.request.reset();
    info.IsOver = true;
    // A transfer can succeed and still deliver the wrong bytes (a cut or corrupted body, a
    // server that ignored the range): only a file matching its version entry is installed.
    if (error.empty() && (info.len > 0 || !info.hash.empty())) {
      error = ErrorText(Versions::CheckDownFileError(info.tempFilePath, filePath, info.hash,
                                                     info.len, false, false));
    }
    if (error.empty())
      error = ErrorText(CheckDownloadTrust(filePath, info.tempFilePath,
                                           Versions::state().config.updatePath + filePath, false));
    if (error.empty()) {
      // Beside its target, so the durable move is one rename.
      try {
        MoveFileDurably(info.tempFilePath, Versions::state().config.updatePath + filePath);
        // Recorded only after the move, so a failed move leaves the file out of the downloaded
        // list.
        Versions::AddDownloadedList(filePath, info.len);
      } catch (const std::system_error& e) {
        error = e.what();
      }
    }
    info.IsError = !error.empty();
    if (info.IsError) {
      if (auto why = UpdateFileSystem().Remove(info.tempFilePath))
        Log().Error("cannot delete " + info.tempFilePath + ": " + why.message());
    }
  } catch (const std::exception& e) {
    Log().Error("LoadOutOver exception " + filePath + " , " + e.what());
    if (error.empty()) error = e.what();
    info.IsError = true;
  }
  info.errorText = error;
  // This drops the map's reference while `info` is still written below, so the caller must hold
  // its own shared_ptr.
  mInfos.erase(filePath);
  info.filePath.clear();
  info.tempFilePath.clear();
  if (error.empty()) return {};
  return Error{std::move(error)};
}

}  // namespace hearth::resfw
