#include "hearth-serve/content_server.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <system_error>
#include <vector>

#include "hearth-serve/byte_range.h"

namespace hearth::serve {
namespace {

std::string_view ContentType(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

// Splits a path into its components, leaving out empty ones and ".".
void PushComponents(std::string_view path, std::deque<std::string>& out, bool front) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  if (front)
    out.insert(out.begin(), parts.begin(), parts.end());
  else
    out.insert(out.end(), parts.begin(), parts.end());
}

constexpr int kMaxLinks = 40;

// The whole path in one call, when it holds no link and no "..": -1 otherwise (a link on the
// way, a kernel without openat2), and the caller walks it component by component. The root is
// canonical (no link in it) and the components hold no "..", so refusing every link keeps the
// walk inside the root without opening the root first — one system call per request instead of
// three. A root replaced by a link fails here and fails the walk's O_NOFOLLOW open the same way.
int OpenWithoutLinks(const std::string& root, const std::deque<std::string>& parts) {
  std::string path = root;
  for (const auto& part : parts) {
    if (part == "..") return -1;
    path += '/';
    path += part;
  }
  if (parts.empty()) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  return fd < 0 ? -1 : static_cast<int>(fd);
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

std::optional<ContentServer::OpenFile> ContentServer::Open(std::string_view urlPath) const {
  if (!urlPath.starts_with('/')) return std::nullopt;
  std::deque<std::string> pending;
  PushComponents(urlPath, pending, false);
  for (const auto& part : pending)
    if (part == "..") return std::nullopt;

  // Most paths hold no link: the kernel resolves them in one call under the same rules. The
  // root is resolved by its path for every request: the tree may be replaced whole (published
  // anew) while served.
  if (UniqueFd direct(OpenWithoutLinks(root_.string(), pending)); direct)
    return OpenFile{std::move(direct), pending.back()};
  UniqueFd rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!rootFd) return std::nullopt;
  // The directories walked so far below the root.
  std::vector<UniqueFd> dirs;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {  // only from a link's target
      if (dirs.empty()) return std::nullopt;
      dirs.pop_back();
      continue;
    }
    const int at = dirs.empty() ? rootFd.get() : dirs.back().get();
    const bool last = pending.empty();
    // O_NONBLOCK: a FIFO in the tree must not hang the connection in open().
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    UniqueFd fd(::openat(at, part.c_str(), flags));
    if (fd) {
      if (last) return OpenFile{std::move(fd), std::move(part)};
      dirs.push_back(std::move(fd));
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) return std::nullopt;
    // A link: read it here and walk its target by the same rules.
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(at, part.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || ++links > kMaxLinks)
      return std::nullopt;
    std::string_view text(target, static_cast<std::size_t>(n));
    if (text.starts_with('/')) {
      const std::string root = root_.string();
      if (text != root && !(text.starts_with(root) && text[root.size()] == '/'))
        return std::nullopt;
      text.remove_prefix(root.size());
      dirs.clear();
    }
    PushComponents(text, pending, true);
    if (pending.empty()) return std::nullopt;  // a link to the root itself
  }
  return std::nullopt;
}

namespace {

// A strong tag of this version of the file: its size and its modification time to the
// nanosecond, so a file rewritten in place gets a new one.
std::string EntityTag(const struct stat& info) {
  char text[64];
  std::snprintf(text, sizeof text, "\"%llx-%llx%09lx\"",
                static_cast<unsigned long long>(info.st_size),
                static_cast<unsigned long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
  return text;
}

std::string HttpDate(std::time_t when) {
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

}  // namespace

bool ContentServer::Handle(const HttpRequest& request, HttpResponse& response) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  auto file = Open(request.path);
  struct stat info {};
  if (!file || ::fstat(file->fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    response.SetStatusPage(404);
    return true;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  response.headers.Set("Accept-Ranges", "bytes");
  const std::string etag = EntityTag(info);
  const std::string lastModified = HttpDate(info.st_mtim.tv_sec);
  response.headers.Set("ETag", etag);
  response.headers.Set("Last-Modified", lastModified);
  ByteRange range;
  const auto* ifRange = request.headers.Find("If-Range");
  if (const auto* header = request.headers.Find("Range");
      header && (!ifRange || IfRangeMatches(*ifRange, etag, lastModified)))
    range = ParseByteRange(*header, size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    response.SetStatusPage(416);
    response.headers.Set("Content-Range", "bytes */" + std::to_string(size));
    return true;
  }
  response.headers.Set("Content-Type", std::string(ContentType(file->name)));
  response.file = std::move(file->fd);
  if (range.kind == ByteRange::Kind::Satisfiable) {
    response.status = 206;
    response.offset = range.first;
    response.length = range.last - range.first + 1;
    response.headers.Set("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" +
                                              std::to_string(size));
  } else {
    response.status = 200;
    response.offset = 0;
    response.length = size;
  }
  return true;
}

}  // namespace hearth::serve
