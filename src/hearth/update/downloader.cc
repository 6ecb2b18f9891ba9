/*
 * Runs a batch of downloads from the frame loop: files are added to slots, StartDownload resets
 * the batch, and each Update starts what is queued, polls what is running, measures the speed and
 * restarts a stalled batch. The start queue and the running list hold raw pointers to downloads
 * owned by the slots, and a download's id is its slot index. A verified file reports through
 * OnFinished, which queues the next one.
 */
#include "hearth/update/downloader.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/free_space.h"
#include "hearth/update/update_text.h"
#include "hearth/update/versions.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

// Steps the message box once a frame until it ends. An empty `wait` means the box could not be
// made; the fallback then runs instead, so the update is not left waiting for an answer.
kiln::Routine FailureDialog(std::optional<MessageWait> wait, std::function<void()> fallback) {
  // Never act on the answer inside the failing download's own call.
  co_await kiln::NextFrame{};
  if (!wait) {
    fallback();
    co_return;
  }
  while (wait->Step()) co_await kiln::NextFrame{};
}

}  // namespace

Downloader::Downloader() = default;

Downloader::~Downloader() {
  // Requests go before the downloads they report to.
  for (auto& d : _downloads)
    if (d) d->Dispose();
}

kiln::WebRequests& Downloader::web() {
  return WebPump::Requests();
}

double Downloader::Now() const {
  return engine().time().realtimeSinceStartup();
}

// Slots and done flags grow in step, so one index serves both.
void Downloader::Append(std::unique_ptr<Download> d) {
  d->id = static_cast<std::int32_t>(_downloads.size());
  d->completed = [this](Download& done) { OnFinished(done); };
  _downloads.push_back(std::move(d));
  done_.push_back(0);
}

void Downloader::AddDownload(const std::string& url, const std::string& filename,
                             const std::string& savePath, const std::string& hash,
                             std::int64_t len) {
  auto d = std::make_unique<Download>(this);
  d->url = url;
  d->name = filename;
  d->savePath = savePath;
  d->hash = hash;
  d->len = len;
  std::error_code ec;
  auto partial = fs::file_size(d->tempPath(), ec);
  d->position = ec ? 0 : static_cast<std::int64_t>(partial);
  // Only the missing bytes count: a 1000-byte file with 400 already in its partial adds 600.
  size_ += len - d->position;
  Append(std::move(d));
}

// Adds nothing to the total size: the length is taken from the server's reply, which reaches
// SetSize.
void Downloader::AddApkDownload(const std::string& url, const std::string& filename,
                                const std::string& savePath, const std::string& hash,
                                std::int64_t len) {
  isDownloadApk = true;
  auto d = std::make_unique<Download>(this);
  d->url = url;
  d->name = filename;
  d->savePath = savePath;
  d->hash = hash;
  d->len = len;
  d->isApk = true;
  Append(std::move(d));
}

void Downloader::SetSize(Download& download, std::int64_t len) {
  (void)download;
  size_ += len;
  apkHasSetLen = true;
}

void Downloader::StartDownload() {
  _tostart.clear();
  _finishedIndex = 0;
  // Makes every slot eligible again, whereas Restart alone passes over the finished ones.
  std::fill(done_.begin(), done_.end(), 0);
  _lastSize = 0;
  Restart();
}

bool Downloader::Active(std::int32_t index) const {
  const Download* d = _downloads[static_cast<std::size_t>(index)].get();
  return std::find(_tostart.begin(), _tostart.end(), d) != _tostart.end() ||
         std::find(_progressing.begin(), _progressing.end(), d) != _progressing.end();
}

// Leaves the cursor one past the queued slot, so a slot once passed over is looked at again only
// after the cursor is reset.
bool Downloader::QueueNext() {
  const auto count = static_cast<std::int32_t>(_downloads.size());
  for (; _downloadIndex < count; ++_downloadIndex) {
    const std::int32_t i = _downloadIndex;
    if (done_[static_cast<std::size_t>(i)] || Active(i)) continue;
    Download* d = _downloads[static_cast<std::size_t>(i)].get();
    d->id = i;
    _tostart.push_back(d);
    ++_downloadIndex;
    return true;
  }
  return false;
}

// Keeps a replaced download alive until the next Update, because Restart or Clear may be reached
// from a callback while that download's own method is still on the stack.
void Downloader::Retire(std::unique_ptr<Download> d) {
  if (d) retired_.push_back(std::move(d));
}

void Downloader::Restart() {
  _startTime = Now();
  _lastTime = 0;
  lastFastTime_ = 0;
  nowCheckTime = 0;
  restartNum = 0;
  for (Download* p : _progressing) {
    auto& slot = _downloads[static_cast<std::size_t>(p->id)];
    std::unique_ptr<Download> old = std::move(slot);
    // The clone takes over the slot and id with its retry count at 0. Complete(true) then ends the
    // old transfer without verifying it, and the partial file stays for the clone to resume.
    slot = old->Clone();
    old->Complete(true);
    _tostart.push_back(slot.get());
    ++restartNum;
    Retire(std::move(old));
  }
  _progressing.clear();
  _started = true;
  // Every position that is neither done nor queued is looked at again, so a file that failed
  // out of order is not skipped and none is queued twice.
  _downloadIndex = 0;
  // Clones count against the limit: with a maxDownloads of 5 and 3 clones queued, two more slots
  // are taken.
  while (static_cast<std::int32_t>(_tostart.size()) < maxDownloads && QueueNext()) {
  }
}

// Drops only the queue. Running transfers stay in `_progressing`, where the next Restart replaces
// them with clones.
void Downloader::Stop() {
  _started = false;
  _tostart.clear();
}

void Downloader::Clear() {
  _finishedIndex = _downloadIndex = 0;
  _lastSize = 0;
  _startTime = _lastTime = lastFastTime_ = 0;
  _started = false;
  size_ = position_ = 0;
  for (Download* p : _progressing) p->Complete(true);
  for (auto& d : _downloads) Retire(std::move(d));
  _downloads.clear();
  _tostart.clear();
  _progressing.clear();
  done_.clear();
  isDownloadApk = apkHasSetLen = false;
}

std::int64_t Downloader::GetDownloadSize() const {
  std::int64_t total = size_;
  // Adds what is held and takes off what is listed. For the 1000-byte file that began with 400,
  // `size_` is 600: at position 700 the result is 600 + 700 - 1000 = 300 bytes fetched.
  for (const auto& d : _downloads) total += d->position - d->len;
  return total;
}

void Downloader::OnFinished(Download& download) {
  const auto index = static_cast<std::size_t>(download.id);
  // Ignores a download that no longer sits in its slot, such as one replaced by Restart or dropped
  // by Clear, and a second report for the same slot, which would end the batch too early.
  if (index >= _downloads.size() || _downloads[index].get() != &download || done_[index]) return;
  done_[index] = 1;
  QueueNext();
  ++_finishedIndex;
  if (_finishedIndex == static_cast<std::int32_t>(_downloads.size())) {
    // Cleared before the callback, so a handler that starts a new batch leaves it running.
    _started = false;
    if (onFinished) onFinished();
  }
}

void Downloader::Update() {
  retired_.clear();
  if (!_started) return;
  while (maxDownloads > 0 && !_tostart.empty()) {
    Download* d = _tostart.front();
    // Moved to the running list before Start, which may finish a file already held whole and,
    // through OnFinished, queue another; the loop therefore reads the front afresh.
    _tostart.erase(_tostart.begin());
    _progressing.push_back(d);
    d->Start();
    if (!_started) return;
  }
  for (std::size_t i = 0; i < _progressing.size();) {
    Download* d = _progressing[i];
    d->Update();
    // The poll may change this list through a callback, so the entry is checked again before it is
    // erased. A retry that restarted its transfer is no longer finished and stays.
    if (i < _progressing.size() && _progressing[i] == d && d->finished())
      _progressing.erase(_progressing.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  if (!_started) return;
  // Until the reply gives the package's length there is no total to report against, and the stall
  // check waits too.
  if (isDownloadApk && !apkHasSetLen) return;

  ++nowCheckTime;
  position_ = GetDownloadSize();
  const double elapsed = Now() - _startTime;
  if (elapsed - _lastTime >= sampleTime) {
    const double span = elapsed - _lastTime;
    speed_ = static_cast<float>(static_cast<double>(position_ - _lastSize) / span);
    // The speed is negative when a file was started over and its position fell back, hence the
    // floor of 0.
    if (onUpdate) onUpdate(position_, size_, std::max(0.f, speed_));
    _lastTime = elapsed;
    _lastSize = position_;
    if (speed_ > static_cast<float>(limitSpeed)) {
      nowCheckTime = 0;
      lastFastTime_ = elapsed;
    }
  }
  // A stall needs both the frame count and one whole sample period without a fast sample,
  // so a loop running thousands of frames per second does not restart between samples.
  if (nowCheckTime >= checkTime && elapsed - lastFastTime_ >= sampleTime) {
    nowCheckTime = 0;
    Stop();
    Restart();
  }
}

Downloader* Downloader::FindDownloader(std::string_view name) {
  if (seams.findDownloader) return seams.findDownloader(name);
  kiln::GameObject* go = engine().Find(name);
  return go ? go->GetComponent<Downloader>() : nullptr;
}

std::string Downloader::Text(const std::string& key) const {
  return seams.text ? seams.text(key) : key;
}

void Downloader::StopProcess() {
  if (seams.stopProcess) seams.stopProcess();
}

void Downloader::StartUpdate() {
  if (seams.startUpdate) seams.startUpdate();
}

void Downloader::Quit() {
  if (seams.quit)
    seams.quit();
  else
    Versions::Quit();
}

void Downloader::CloseAllMessageBoxes() {
  if (seams.closeAllMessageBoxes) seams.closeAllMessageBoxes();
}

void Downloader::ShowFailure(const Download& download) {
  // Copied, since the buttons are answered in a later frame, when the download may be gone.
  const bool dll = download.isDll;
  auto onOk = [this, dll] {
    if (dll) {
      Quit();
      return;
    }
    CloseAllMessageBoxes();
    if (Downloader* main = FindDownloader("Downloader")) main->Restart();
  };
  auto onCancel = [this] {
    CloseAllMessageBoxes();
    if (Downloader* main = FindDownloader("Downloader")) main->Clear();
    StartUpdate();
  };
  // A write that failed on a full disk is no network fault: the dialog says what to free.
  std::string message = Text("916");
  const auto& config = Versions::state().config;
  const Downloader* main = FindDownloader("Downloader");
  // The room needed is taken from the main downloader's total when there is one, else from this
  // one's.
  if (auto room = RoomLacking(config.updatePath, main ? main->size() : size(), config.enableVFS)) {
    Runtime::Current().log().Error("the update path's file system is full: " + config.updatePath);
    message = FormatText(Text("926"), {Utility::GetDisplaySize(*room)});
  }
  std::optional<MessageWait> wait;
  try {
    // If this throws, `wait` stays empty and the routine below takes the cancel action.
    wait.emplace(
        Versions::ShowMessage(Text("903"), message, Text("920"), Text("905"), onOk, onCancel));
  } catch (const std::exception& e) {
    Runtime::Current().log().Error(std::string("download failure dialog: ") + e.what());
  }
  if (!StartRoutine(FailureDialog(std::move(wait), onCancel)))
    Runtime::Current().log().Error("download failure dialog: the downloader is inactive");
}

}  // namespace hearth::resfw
