#pragma once
// A file system for the update path that remembers what reached the device under one root and
// can cut the power. It tracks each file by its inode: the bytes as of its last flush, and for
// each directory the entries (name -> file) as of its last flush. Writes by any code land on
// the real disk at once; only flushes, renames and directory flushes through the seam change
// what is durable. The tree as it stands at construction counts as durable.
//
// CutAt(n): the n-th operation through the seam (0-based) and every later one fail with EIO
// and change nothing. Restore() then rewrites the tree to what survived: every byte not
// flushed is dropped, every creation or rename whose directory was not flushed is undone, and
// a file removed without a directory flush comes back. Directories themselves are kept.
//
// Flushes are not passed on to the device: the test needs the model, not the durability.
// Thread-safe (one mutex), since downloads write from the transfer callbacks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hearth/update/file_system.h"

namespace hearth::test {

class PowerCutFileSystem final : public resfw::FileSystem {
 public:
  explicit PowerCutFileSystem(std::filesystem::path root) : root_(std::move(root)) {
    std::lock_guard lock(mutex_);
    Scan();
    for (const auto& [dir, entries] : current_) {
      for (const auto& [name, uid] : entries) data_[uid] = ReadAll(dir / name);
      durable_[dir] = entries;
    }
  }

  void CutAt(std::size_t n) { cutAt_ = n; }
  [[nodiscard]] bool cut() const {
    std::lock_guard lock(mutex_);
    return ops_ > cutAt_;
  }
  [[nodiscard]] std::size_t operations() const {
    std::lock_guard lock(mutex_);
    return ops_;
  }
  // The files under the root that a download began at byte 0, in order (the temporary file's
  // name without its ".tmp…" suffix).
  [[nodiscard]] std::vector<std::string> fetchedFromZero() const {
    std::lock_guard lock(mutex_);
    return fromZero_;
  }

  int OpenForWrite(const std::filesystem::path& path, int flags, mode_t mode) override {
    if (!Step()) return Refuse(-1);
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  }

  ssize_t Write(int fd, const void* data, std::size_t n) override {
    if (!Step()) return Refuse(-1);
    if (n > 0 && ::lseek(fd, 0, SEEK_CUR) == 0) NoteFromZero(fd);
    return ::write(fd, data, n);
  }

  std::error_code Flush(int fd) override {
    if (!Step()) return Eio();
    std::lock_guard lock(mutex_);
    Scan();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {errno, std::generic_category()};
    auto it = uidOf_.find(st.st_ino);
    if (it == uidOf_.end()) return {};  // outside the root
    // The descriptor may be open for writing only: read the file through a fresh one.
    data_[it->second] = ReadAll("/proc/self/fd/" + std::to_string(fd));
    return {};
  }

  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    if (!Step()) return Eio();
    if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    return {};
  }

  std::error_code FlushDirectory(const std::filesystem::path& dir) override {
    if (!Step()) return Eio();
    std::lock_guard lock(mutex_);
    Scan();
    const auto key = Key(dir);
    auto it = current_.find(key);
    durable_[key] = it == current_.end() ? Entries{} : it->second;
    return {};
  }

  std::error_code Remove(const std::filesystem::path& path) override {
    if (!Step()) return Eio();
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return {errno, std::generic_category()};
  }

  // Rewrites the tree to what survived the cut; call once nothing writes any more.
  void Restore() {
    std::lock_guard lock(mutex_);
    Scan();
    std::set<std::filesystem::path> dirs;
    for (const auto& [dir, _] : current_) dirs.insert(dir);
    for (const auto& [dir, _] : durable_) dirs.insert(dir);
    for (const auto& dir : dirs) {
      const Entries& now = current_[dir];
      const Entries& kept = durable_[dir];
      for (const auto& [name, _] : now)
        if (!kept.contains(name)) std::filesystem::remove(dir / name);
      for (const auto& [name, uid] : kept) {
        std::filesystem::create_directories(dir);
        std::filesystem::remove(dir / name);
        std::ofstream(dir / name, std::ios::binary) << data_[uid];
      }
    }
  }

 private:
  using Entries = std::map<std::string, std::uint64_t>;  // name -> file

  bool Step() {
    std::lock_guard lock(mutex_);
    return ops_++ < cutAt_;
  }
  static int Refuse(int value) {
    errno = EIO;
    return value;
  }
  static std::error_code Eio() { return std::make_error_code(std::errc::io_error); }

  static std::filesystem::path Key(const std::filesystem::path& dir) {
    auto p = std::filesystem::weakly_canonical(dir.empty() ? "." : dir).lexically_normal();
    return p.has_filename() ? p : p.parent_path();
  }

  static std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void NoteFromZero(int fd) {
    std::error_code ec;
    const auto path =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    const auto cut = path.rfind(".tmp");
    std::lock_guard lock(mutex_);
    if (!ec && cut != std::string::npos) fromZero_.push_back(path.substr(0, cut));
  }

  // The live files under the root: each inode seen keeps its identity; an inode gone since
  // the last scan was deleted, so a new file that reuses its number is a new file.
  void Scan() {
    current_.clear();
    std::map<ino_t, std::uint64_t> seen;
    std::error_code ec;
    const auto root = Key(root_);
    current_[root];
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        current_[it->path()];
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      auto found = uidOf_.find(st.st_ino);
      const std::uint64_t uid = found != uidOf_.end() ? found->second : nextUid_++;
      seen[st.st_ino] = uid;
      current_[it->path().parent_path()][it->path().filename().string()] = uid;
    }
    uidOf_ = std::move(seen);
  }

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::size_t cutAt_ = std::numeric_limits<std::size_t>::max();
  std::size_t ops_ = 0;
  std::uint64_t nextUid_ = 1;
  std::map<ino_t, std::uint64_t> uidOf_;
  std::map<std::filesystem::path, Entries> current_;
  std::map<std::filesystem::path, Entries> durable_;
  std::map<std::uint64_t, std::string> data_;  // bytes as of the last flush
  std::vector<std::string> fromZero_;
};

}  // namespace hearth::test
