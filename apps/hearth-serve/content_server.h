#pragma once
// Serves the files under a root directory for GET and HEAD, with single byte ranges (206 with
// Content-Range, 416 past the end). A URL path resolves only to a regular file inside the
// root: ".." segments, and symbolic links leading out of the root, answer 404 like a missing
// file. The path is walked one component at a time from a descriptor of the root, and
// the kernel never follows a link itself (every link is read and resolved by the same rules),
// so swapping a directory for a link while a request is served cannot lead outside.
// Other methods are left to later handlers. Thread-safe: holds only its root.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hearth-serve/http_server.h"

namespace hearth::serve {

class ContentServer final : public HttpHandler {
 public:
  // Nullptr, with the reason in `error`, when `root` is not a directory.
  [[nodiscard]] static std::unique_ptr<ContentServer> Create(const std::string& root,
                                                             std::string& error);

  bool Handle(const HttpRequest& request, HttpResponse& response) override;

  struct OpenFile {
    UniqueFd fd;       // opened for reading; may be any kind of file, the caller checks
    std::string name;  // the last component actually opened, after links
  };
  // Opens what a decoded URL path names inside the root, or nullopt.
  [[nodiscard]] std::optional<OpenFile> Open(std::string_view urlPath) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit ContentServer(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;  // canonical
};

}  // namespace hearth::serve
