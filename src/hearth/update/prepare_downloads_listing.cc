#include "hearth/update/prepare_downloads_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace hearth::resfw {
namespace {

// A directory read costs about a `stat` to open and a fifth of one per entry.
constexpr std::size_t kOpenCost = 1;
constexpr std::size_t kEntriesPerStat = 5;
// A directory's own size grows with its entries on every common file system; above this it
// holds more than about kMaxListed names.
constexpr off_t kMaxListedBytes = 16 * 1024;

std::uint64_t NameHash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

}  // namespace

UpdatePathListing::~UpdatePathListing() {
  for (auto& [name, d] : dirs_)
    if (d.fd >= 0) ::close(d.fd);
}

std::optional<std::uint64_t> UpdatePathListing::FileSize(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const Directory& d = Read(dir);
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  struct stat st {};
  int r;
  if (char buffer[NAME_MAX + 1]; d.fd >= 0 && leaf.size() <= NAME_MAX) {
    leaf.copy(buffer, leaf.size());
    buffer[leaf.size()] = '\0';
    r = ::fstatat(d.fd, buffer, &st, 0);
  } else {
    r = ::stat((root_ + std::string(name)).c_str(), &st);
  }
  if (r != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool UpdatePathListing::MayHold(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const Directory& d = Read(dir);
  // A hash that matches only says "maybe": the caller's stat decides.
  return !d.known || std::binary_search(d.names.begin(), d.names.end(), NameHash(leaf));
}

void UpdatePathListing::Keep(Directory& d, int fd) {
  if (open_ < kMaxOpen) {
    d.fd = fd;
    ++open_;
  } else {
    ::close(fd);
  }
}

const UpdatePathListing::Directory& UpdatePathListing::Read(std::string_view dir) {
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) return it->second;
  Directory d;
  cost_ += kOpenCost;
  const std::string path = root_ + std::string(dir);
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    // Only a directory that is certainly not there holds nothing; any other failure leaves
    // the answer to the stat.
    d.known = errno == ENOENT || errno == ENOTDIR;
  } else if (::fstat(fd, &st) != 0 || st.st_size > kMaxListedBytes) {
    // Reading a large directory costs more than the stats it could save.
    Keep(d, fd);
  } else if (const int listed = ::dup(fd); listed < 0) {
    Keep(d, fd);
  } else if (std::unique_ptr<DIR, int (*)(DIR*)> handle(::fdopendir(listed), ::closedir); !handle) {
    ::close(listed);
    Keep(d, fd);
  } else {
    Keep(d, fd);
    d.known = true;
    errno = 0;
    while (const dirent* e = ::readdir(handle.get())) {
      const std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      if (d.names.size() == kMaxListed) {
        d.known = false;
        break;
      }
      d.names.push_back(NameHash(n));
    }
    if (errno != 0) d.known = false;
    cost_ += d.names.size() / kEntriesPerStat;
    if (d.known)
      std::sort(d.names.begin(), d.names.end());
    else
      d.names = {};
  }
  return dirs_.emplace(std::string(dir), std::move(d)).first->second;
}

}  // namespace hearth::resfw
