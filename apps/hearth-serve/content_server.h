#pragma once
// Serves the files under a root directory for GET and HEAD, with single byte ranges (206 with
// Content-Range, 416 past the end). A URL path resolves only to a regular file inside the
// root: ".." segments, and symbolic links leading out of the root, answer 404 like a missing
// file. Other methods are left to later handlers. Thread-safe: holds only its root.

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

  // The file a decoded URL path names inside the root, or nullopt.
  [[nodiscard]] std::optional<std::filesystem::path> Resolve(std::string_view urlPath) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit ContentServer(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;  // canonical
};

}  // namespace hearth::serve
