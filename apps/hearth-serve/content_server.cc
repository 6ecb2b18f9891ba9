/*
 * Serves files below a root directory for GET and HEAD, passing on an open descriptor with an
 * offset and length instead of the bytes. The URL path is first resolved to a canonical path under
 * the root, then opened and examined through the descriptor, and last the Range header decides
 * between 200, 206 and 416. A path that is missing, outside the root or not a regular file gets
 * the same 404.
 */
#include "hearth-serve/content_server.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "hearth-serve/byte_range.h"

namespace hearth::serve {
namespace {

std::string_view ContentType(const std::filesystem::path& file) {
  // The comparison is case-sensitive, so ".PNG" falls through to the generic type.
  const std::string ext = file.extension().string();
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

bool IsInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  // Compares whole path components, not characters, so "/srv/www2" is not inside "/srv/www". Both
  // paths must be canonical for this to mean anything, and the root counts as inside itself.
  auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  return r == root.end();
}

}  // namespace

std::unique_ptr<ContentServer> ContentServer::Create(const std::string& root, std::string& error) {
  std::error_code ec;
  // Resolve compares canonical paths with this one, so a root reached through a symbolic link must
  // be resolved here first.
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) {
    error = "not a directory: " + root;
    return nullptr;
  }
  return std::unique_ptr<ContentServer>(new ContentServer(std::move(canonical)));
}

std::optional<std::filesystem::path> ContentServer::Resolve(std::string_view urlPath) const {
  if (!urlPath.starts_with('/')) return std::nullopt;
  std::filesystem::path joined = root_;
  while (!urlPath.empty()) {
    const std::size_t slash = urlPath.find('/');
    std::string_view segment = urlPath.substr(0, slash);
    urlPath = slash == std::string_view::npos ? std::string_view() : urlPath.substr(slash + 1);
    // Empty and "." segments vanish: "/a//b/./c" joins a, b and c. A ".." is refused anywhere,
    // even where it would stay below the root.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    // A segment holds no slash, so the append cannot turn absolute and replace the root.
    joined /= std::string(segment);
  }
  std::error_code ec;
  // This follows symbolic links, which the segment loop cannot see; a link leading out of the root
  // is caught by the IsInside test on the result.
  auto resolved = std::filesystem::canonical(joined, ec);
  if (ec || !IsInside(root_, resolved)) return std::nullopt;
  return resolved;
}

bool ContentServer::Handle(const HttpRequest& request, HttpResponse& response) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  auto file = Resolve(request.path);
  UniqueFd fd;
  struct stat info {};
  // The resolved path ends in no link, so O_NOFOLLOW matters only if one has taken the file's
  // place since. Without a file, fd stays empty and the next test answers 404.
  if (file) fd = UniqueFd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // Type and size are read from the descriptor, not the path, so they describe the very file that
  // will be sent.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    response.SetStatusPage(404);
    return true;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  response.headers.Set("Accept-Ranges", "bytes");
  ByteRange range;
  if (const auto* header = request.headers.Find("Range")) range = ParseByteRange(*header, size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    response.SetStatusPage(416);
    response.headers.Set("Content-Range", "bytes */" + std::to_string(size));
    return true;
  }
  response.headers.Set("Content-Type", std::string(ContentType(*file)));
  // The response owns the descriptor from here on.
  response.file = std::move(fd);
  if (range.kind == ByteRange::Kind::Satisfiable) {
    response.status = 206;
    response.offset = range.first;
    // The last position is inclusive, hence the + 1: 0 to 499 is 500 bytes.
    response.length = range.last - range.first + 1;
    response.headers.Set("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" +
                                              std::to_string(size));
  } else {
    // Reached without a Range header and also with one that ParseByteRange could not use.
    response.status = 200;
    response.offset = 0;
    response.length = size;
  }
  return true;
}

}  // namespace hearth::serve
