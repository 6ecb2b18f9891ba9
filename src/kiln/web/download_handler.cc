/*
 * Collects body chunks in memory or writes them to a file. For a file the status code must come
 * first: it either sets discard_ or opens the file, and the later chunks depend on that choice.
 */
#include "kiln/web/download_handler.h"

#include <filesystem>
#include <system_error>

namespace kiln {

bool DownloadHandlerBuffer::ReceiveData(std::span<const std::uint8_t> chunk) {
  body_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  return true;
}

DownloadHandlerFile::DownloadHandlerFile(std::string path, bool append)
    : path_(std::move(path)), append_(append) {}

DownloadHandlerFile::~DownloadHandlerFile() = default;

void DownloadHandlerFile::Fail(std::string_view what) {
  failure_ = std::string(what) + ": " + path_;
  file_.reset();
}

void DownloadHandlerFile::ReceiveResponseCode(long code) {
  if (code >= 400) {
    discard_ = true;
    return;
  }
  std::error_code ec;
  const auto parent = std::filesystem::path(path_).parent_path();
  // The error code keeps this from throwing; if a folder is still missing, the open below fails
  // and reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  file_.reset(std::fopen(path_.c_str(), append_ ? "ab" : "wb"));
  if (!file_) Fail("Failed to open file for writing");
}

bool DownloadHandlerFile::ReceiveData(std::span<const std::uint8_t> chunk) {
  // Answering true lets the transfer of an error page run to its end.
  if (discard_) return true;
  if (!file_) return false;
  if (std::fwrite(chunk.data(), 1, chunk.size(), file_.get()) != chunk.size()) {
    Fail("Failed to write file");
    return false;
  }
  written_ += chunk.size();
  return true;
}

void DownloadHandlerFile::CompleteContent() {
  // Closing flushes buffered bytes, so a write error may show only here. Releasing first keeps the
  // Closer from closing the file twice.
  if (file_ && std::fclose(file_.release()) != 0 && failure_.empty()) Fail("Failed to write file");
}

}  // namespace kiln
