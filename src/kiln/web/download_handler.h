#pragma once
// Where the body of a web request goes. `DownloadHandler` is the streaming interface: the
// request calls it, on the thread that pumps the requests, with the response code once the
// final response's headers are in, the Content-Length header value when the server sent one,
// each body chunk (answering false stops the transfer) and exactly once with completion,
// however the transfer ends. `DownloadHandlerBuffer` keeps the body in memory,
// `DownloadHandlerFile` writes it to a file. Not thread-safe: one pumping thread.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kiln {

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;

  // The final response's status (0 for file:// reads), before any body chunk.
  virtual void ReceiveResponseCode(long code) { (void)code; }
  virtual void ReceiveContentLengthHeader(std::uint64_t contentLength) { (void)contentLength; }
  // False stops the transfer; the request then ends with an error.
  virtual bool ReceiveData(std::span<const std::uint8_t> chunk) = 0;
  virtual void CompleteContent() {}

  // Why the handler stopped the transfer, when that was a failure rather than a choice.
  virtual std::string_view failure() const { return {}; }

  // The body kept in memory, for handlers that keep it; empty otherwise.
  virtual std::span<const std::uint8_t> data() const { return {}; }
  std::string_view text() const {
    auto bytes = data();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

class DownloadHandlerBuffer final : public DownloadHandler {
 public:
  bool ReceiveData(std::span<const std::uint8_t> chunk) override;
  std::span<const std::uint8_t> data() const override {
    return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
  }

 private:
  std::string body_;
};

// Writes the body of a successful response to `path`, creating missing parent folders. With
// `append` the body goes after the existing content (resuming a partial file); otherwise the
// file is replaced. The body of an error status (400 and above) is not written, so an error
// page never lands where content is expected.
class DownloadHandlerFile final : public DownloadHandler {
 public:
  explicit DownloadHandlerFile(std::string path, bool append = false);
  ~DownloadHandlerFile() override;

  void ReceiveResponseCode(long code) override;
  bool ReceiveData(std::span<const std::uint8_t> chunk) override;
  void CompleteContent() override;
  std::string_view failure() const override { return failure_; }

  const std::string& path() const { return path_; }
  // Bytes this handler wrote (not counting what an appended file held before).
  std::uint64_t written() const { return written_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void Fail(std::string_view what);

  std::string path_;
  bool append_;
  bool discard_ = false;
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t written_ = 0;
  std::string failure_;
};

}  // namespace kiln
