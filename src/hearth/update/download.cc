#include "hearth/update/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/downloader.h"
#include "hearth/update/file_io.h"
#include "hearth/update/file_system.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/versions.h"
#include "hearth/util/safe_path.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = UpdateFileSystem().Write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Download::~Download() {
  // The request holds this object as its handler, so it goes before the file that the handler
  // writes to.
  _request.reset();
  CloseTemp();
}

Status Download::CheckPaths() const {
  const std::string& root = Versions::state().config.updatePath;
  if (auto why = JoinedPathProblem(root, savePath))
    return Error{"unsafe path " + savePath + ": " + *why};
  const std::string temp = tempPath();
  if (auto why = JoinedPathProblem(root, temp)) return Error{"unsafe path " + temp + ": " + *why};
  return {};
}

bool Download::OpenTemp() {
  CloseTemp();
  const std::string temp = tempPath();
  _stream = UpdateFileSystem().OpenForWrite(temp, O_WRONLY | O_CREAT, 0644);
  if (_stream < 0 && errno == ENOENT) {
    std::error_code ec;
    fs::create_directories(fs::path(temp).parent_path(), ec);
    _stream = UpdateFileSystem().OpenForWrite(temp, O_WRONLY | O_CREAT, 0644);
  }
  if (_stream < 0) return false;
  struct stat st {};
  if (::fstat(_stream, &st) != 0) {
    CloseTemp();
    return false;
  }
  position = static_cast<std::int64_t>(st.st_size);
  return true;
}

void Download::CloseTemp() {
  if (_stream >= 0) ::close(_stream);
  _stream = -1;
}

void Download::Start() {
  if (_running) return;
  error.clear();
  _finished = false;
  if (auto paths = CheckPaths(); !paths) {
    error = paths.error().message;
    Complete(false);
    return;
  }
  if (!OpenTemp()) {
    error = "cannot open " + tempPath() + ": " + std::strerror(errno);
    Complete(false);
    return;
  }
  if (isApk || isDll || position < len)
    StartDownload();
  else
    Complete(false);
}

void Download::StartDownload() {
  _running = true;
  ::lseek(_stream, static_cast<off_t>(position), SEEK_SET);
  startedAtZero_ = position == 0;
  rangeRefused_ = false;
  _request = kiln::WebRequest::Get(url);
  (void)_request->SetRequestHeader("Range", "bytes=" + std::to_string(position) + "-");
  if (position > 0 && !validator_.empty()) (void)_request->SetRequestHeader("If-Range", validator_);
  _request->SetDownloadHandler(static_cast<kiln::DownloadHandler&>(*this));
  _request->Send(owner_->web());
}

void Download::Update() {
  if (!_running || !_request) return;
  bool failed = false;
  if (_request->isDone() && position < len) {
    error = "网络错误，请尝试退出重进";
    failed = true;
  }
  // Tested second so that the request's own message replaces the general one above.
  if (!_request->error().empty()) {
    error = _request->error();
    failed = true;
  }
  if (failed) Complete(false);
}

void Download::Complete(bool stop) {
  Dispose();
  if (stop) return;
  Status installed = Install();
  if (installed) return;
  error = installed.error().message;
  if (retryTime >= 4) {
    Runtime::Current().log().Error("download retryTime " + name + " , error: " + error + " ");
    if (isDll) owner_->StopProcess();
    ErrorShow();
    return;
  }
  Retry();
}

Status Download::Install() {
  // Nothing is touched outside the update path, whatever the list said.
  if (Status paths = CheckPaths(); !paths) return paths;
  const std::string temp = tempPath();
  std::error_code ec;
  if (!fs::exists(temp, ec)) return Error{"文件不存在"};
  if (!error.empty()) {
    // A transfer that broke off keeps its bytes, so the retry resumes; only a range the
    // server cannot satisfy (its file changed) starts over.
    if (rangeRefused_) fs::remove(temp, ec);
    return Error{error};
  }
  Status verified =
      isExtra ? Status() : Versions::CheckDownFileError(temp, name, hash, len, isApk, isDll);
  // Length and CRC-32 stop line noise; the signed release stops a changed file.
  if (verified) verified = CheckDownloadTrust(name, temp, savePath, isDll);
  if (!verified) {
    fs::remove(temp, ec);
    return verified;
  }
  // The list entry added below must never point at bytes still in the page cache.
  try {
    MoveFileDurably(temp, savePath);
  } catch (const std::exception& e) {
    fs::remove(temp, ec);
    return Error{"cannot replace " + savePath + ": " + e.what()};
  }
  Versions::AddDownloadedList(name, len);
  if (auto done = std::move(completed)) {
    completed = nullptr;
    done(*this);
  }
  return {};
}

void Download::Retry() {
  Dispose();
  // Start can fail at once and come back here through Complete; the growing count is what ends
  // that recursion.
  ++retryTime;
  Start();
}

void Download::ErrorShow() {
  Runtime::Current().log().Error(error + ": " + ToString());
  owner_->ShowFailure(*this);
}

void Download::Dispose() {
  _running = false;
  _finished = true;
  CloseTemp();
  // Destroying the request stops it without calling this handler again.
  _request.reset();
}

std::unique_ptr<Download> Download::Clone() const {
  auto d = std::make_unique<Download>(owner_);
  d->id = id;
  d->hash = hash;
  d->url = url;
  d->len = len;
  d->savePath = savePath;
  d->completed = completed;
  d->name = name;
  d->isApk = isApk;
  d->isDll = isDll;
  d->isExtra = isExtra;
  d->position = position;
  d->validator_ = validator_;
  return d;
}

float Download::GetProgress() const {
  return len > 0 ? static_cast<float>(position) / static_cast<float>(len) : 0.f;
}

std::string Download::ToString() const {
  return url + ", size:" + std::to_string(len) + ", hash:" + hash;
}

void Download::ReceiveResponseCode(long code) {
  rangeRefused_ = code == 416;
  if ((code == 200 || code == 206) && _request) {
    // A weak tag cannot be used in If-Range; the date then stands for the version.
    std::string_view tag = _request->GetResponseHeader("ETag");
    std::string_view now =
        tag.empty() || tag.starts_with("W/") ? _request->GetResponseHeader("Last-Modified") : tag;
    // A whole body starts a new version; a part keeps the one it continues.
    if (code == 200 || validator_.empty()) validator_ = std::string(now);
  }
  // A server that ignores the range sends the whole file again: start the file over.
  if (code == 200 && !startedAtZero_ && _running && _stream >= 0) {
    if (::ftruncate(_stream, 0) == 0 && ::lseek(_stream, 0, SEEK_SET) == 0) position = 0;
  }
}

void Download::ReceiveContentLengthHeader(std::uint64_t contentLength) {
  if (!(isApk || isDll) || received || !_request || !_request->error().empty()) return;
  Runtime::Current().log().Info("接收的文件长度" + std::to_string(contentLength));
  received = true;
  // The reply counts only the bytes still to come: position 1000 and a content length of 4000 give
  // a len of 5000.
  len = position + static_cast<std::int64_t>(contentLength);
  const char* which = isDll ? "dllDownloader" : "Downloader";
  if (Downloader* d = owner_->FindDownloader(which))
    d->SetSize(*this, static_cast<std::int64_t>(contentLength));
}

bool Download::ReceiveData(std::span<const std::uint8_t> chunk) {
  if (!_running || !_request) return false;
  if (!_request->error().empty()) {
    error = _request->error();
    Complete(false);
    return true;
  }
  // A listed file never takes more than its length: the rest of a longer body is not
  // written, and the transfer ends now. A package or a patch learns its length from the
  // reply, so a reply without one is held to the patch bound.
  bool overlong = false;
  const std::int64_t most =
      isApk || isDll ? static_cast<std::int64_t>(Runtime::Current().settings().patchBytesLimit)
                     : len;
  if (static_cast<std::int64_t>(chunk.size()) > most - position) {
    chunk = chunk.first(static_cast<std::size_t>(std::max<std::int64_t>(0, most - position)));
    overlong = true;
  }
  if (!WriteAll(_stream, chunk.data(), chunk.size())) {
    error = "cannot write " + tempPath() + ": " + std::strerror(errno);
    Complete(false);
    return true;
  }
  position += static_cast<std::int64_t>(chunk.size());
  if (overlong) {
    error = "the body is longer than " + std::string(isApk || isDll ? "" : "the listed ") +
            std::to_string(most) + " bytes";
    Complete(false);
    return true;
  }
  return _running;
}

void Download::CompleteContent() {
  if (!_running) return;
  // This download never aborts its own request (it drops it), so an abort means the pump
  // went away: a stop, not a failure of the file.
  if (_request && _request->error() == kiln::kRequestAborted) {
    Complete(true);
    return;
  }
  // If this leaves error empty, Complete goes on to CheckError, which judges the file itself.
  TakeRequestError();
  Complete(false);
}

void Download::TakeRequestError() {
  if (_request && !_request->error().empty()) error = _request->error();
}

}  // namespace hearth::resfw
