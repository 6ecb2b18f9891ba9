#pragma once
// One file transfer of the downloader: a GET of `url` whose body is appended to the temporary
// file `savePath` + ".tmp" + the hash (in its checked form, see TempSuffix), always asked with a
// "Range" header from the bytes already there, so a stopped or interrupted transfer resumes. A
// finished transfer is verified by the version store; a good file replaces `savePath` and is
// registered as downloaded, a bad one is deleted and tried again, four times, before the user is
// asked what to do.
//
// A Download is owned by its Downloader and is the download handler of its own request: the
// request calls it inside the web pump, and the downloader polls it once per frame. Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hearth/update/safe_name.h"
#include "kiln/web/download_handler.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

class Downloader;

class Download final : public kiln::DownloadHandler {
 public:
  // `owner` gives the web pump and the seams to the update controller; it outlives the download.
  explicit Download(Downloader* owner) : owner_(owner) {}
  ~Download() override;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  std::int32_t id = 0;
  std::string error;  // empty while all is well
  std::int64_t len = 0;
  std::string hash;
  std::string url;
  std::int64_t position = 0;
  std::string name;
  bool isApk = false;
  bool isDll = false;
  bool isExtra = false;
  bool received = false;
  std::int32_t retryTime = 0;
  std::string savePath;
  std::function<void(Download&)> completed;

  [[nodiscard]] std::string tempPath() const { return savePath + ".tmp" + TempSuffix(hash); }
  [[nodiscard]] bool finished() const { return _finished; }
  [[nodiscard]] bool running() const { return _running; }
  [[nodiscard]] Downloader* owner() const { return owner_; }

  // Opens the temporary file and sends the request, or verifies at once when the temporary
  // file already holds `len` bytes or more. No-op while running.
  void Start();
  void StartDownload();
  // Per-frame poll: ends a transfer whose request is done short or failed.
  void Update();
  // Ends the transfer; unless `stop`, verifies and then succeeds, retries or asks the user.
  void Complete(bool stop);
  // Verifies the finished transfer's file and moves it into place, registered as downloaded;
  // else why not (the transfer's own error when it failed). A rejected file, or one whose
  // range the server refused, is deleted so the retry starts over.
  Status Install();
  void Retry();
  void ErrorShow();
  // Closes the file and releases the request; the temporary file stays.
  void Dispose();
  // A fresh download of the same file (retries start again at 0).
  [[nodiscard]] std::unique_ptr<Download> Clone() const;

  [[nodiscard]] float GetProgress() const;
  // "{url}, size:{len}, hash:{hash}"
  [[nodiscard]] std::string ToString() const;

  // Download handler entry points, called by the request inside the web pump.
  void ReceiveResponseCode(long code) override;
  void ReceiveContentLengthHeader(std::uint64_t contentLength) override;
  bool ReceiveData(std::span<const std::uint8_t> chunk) override;
  void CompleteContent() override;
  // Answers none: the body goes to the file.
  std::span<const std::uint8_t> data() const override { return {}; }
  std::span<const std::uint8_t> GetData() const { return {}; }

 private:
  // Ok when the file and its partial are inside the update path; else why not.
  Status CheckPaths() const;
  bool OpenTemp();
  void CloseTemp();
  void TakeRequestError();

  Downloader* owner_;
  std::unique_ptr<kiln::WebRequest> _request;
  int _stream = -1;
  bool _running = false;
  bool _finished = false;
  bool startedAtZero_ = true;  // the request asked from byte 0
  bool rangeRefused_ = false;  // the server answered 416
  // The version of the file the bytes so far came from (its ETag, else its Last-Modified),
  // sent as "If-Range" on a resume so a file changed in between is sent whole again.
  std::string validator_;
};

}  // namespace hearth::resfw
