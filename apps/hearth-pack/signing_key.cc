/*
 * Creates the private signing key file and later reads it back for a build. Writing makes a new
 * file, pushes the PEM text to disk and returns the public half. Reading checks location first,
 * then permissions, then content, and throws at the first check that fails.
 */
#include "hearth-pack/signing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hearth/update/file_io.h"
#include "hearth/update/release_signing.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

// Both paths are made absolute with symlinks and ".." resolved, so another spelling of a path
// compares equal. Parts that do not exist yet are accepted.
bool Inside(const fs::path& file, const fs::path& dir) {
  const fs::path f = fs::weakly_canonical(fs::absolute(file));
  const fs::path d = fs::weakly_canonical(fs::absolute(dir));
  auto [di, fi] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  // Whole components are compared: "/out/cdn2/key" is not inside "/out/cdn". A directory written
  // "/out/cdn/" ends in an empty component, which the second test allows for.
  return di == d.end() || (std::next(di) == d.end() && di->empty());
}

}  // namespace

std::string WriteNewSigningKey(const fs::path& path) {
  auto key = resfw::GenerateSigningKey();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  // The umask cannot widen 0600, but an inherited ACL default could: set it outright.
  (void)::fchmod(fd, 0600);
  const char* p = key.privatePem.data();
  std::size_t n = key.privatePem.size();
  // write() may take fewer bytes than asked, so the loop advances by what was taken.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // The partial file is removed, since O_EXCL would otherwise make a retry at this path fail.
    if (w <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write " + path.string());
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) throw std::runtime_error("cannot flush " + path.string());
  return key.publicHex;
}

std::string ReadSigningKey(const fs::path& path, const std::vector<fs::path>& published) {
  for (const auto& dir : published)
    if (Inside(path, dir))
      throw std::runtime_error("the signing key " + path.string() +
                               " lies inside a published tree: " + dir.string());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  // 077 masks the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0.
  if (st.st_mode & 077)
    throw std::runtime_error("the signing key " + path.string() +
                             " is readable by others (chmod 600 it)");
  std::string pem;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, pem, ec))
    throw std::runtime_error("cannot read " + path.string() + ": " + ec.message());
  if (!resfw::PublicKeyOf(pem))
    throw std::runtime_error(path.string() + " is not an Ed25519 private key");
  return pem;
}

}  // namespace hearth::pack
