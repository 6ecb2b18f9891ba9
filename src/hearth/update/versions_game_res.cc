// The packed initial resources of the version store and the bundle lookup across loose
// files, the virtual disk and the packs.

#include <filesystem>
#include <fstream>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {

void Versions::InitGameRes(const std::string& path) {
  auto& s = state();
  auto& log = Runtime::Current().log();
  // Plain concatenation, so a directory passed as `path` must end with its separator.
  const std::string file = path + HashUtility::GetHashName(IndexFile);
  std::error_code ec;
  // No index file means there is nothing to register, so this returns without an error.
  if (!fs::exists(file, ec)) return;
  std::string bytes;
  PackedIndexParse parsed;
  try {
    // Thrown only to reach the catch below, so read, decryption and parse exceptions share one log
    // message.
    if (!ReadFileBytes(file, bytes, ec)) throw std::system_error(ec);
    auto plain = HashUtility::AESDecrypt(AsBytes(bytes));
    parsed = ParsePackedIndex(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  } catch (const std::exception&) {
    log.Error("read index error");
    return;
  }
  // Entries are added before the parse status is looked at, so those parsed ahead of a fault in
  // the index stay available.
  for (auto& e : parsed.entries) {
    if (!IsSafeRelativeName(e.name) || !IsSafeRelativeName(e.pack)) {
      log.Error("unsafe file name skipped: \"" + e.name + "\" -> \"" + e.pack + "\" in " + file);
      continue;
    }
    s.packed.Add(std::move(e));
  }
  if (!parsed.status) {
    log.Error("read index error");
    return;
  }
  log.Info("game res index: " + std::to_string(s.packed.size()));
}

std::vector<std::uint8_t> Versions::ReadFromFile(const std::string& name) {
  auto& s = state();
  return HashUtility::AESDecrypt(s.packed.ReadEncrypted(s.config.basePath, name));
}

// Tries the virtual disk, then the packed resources, then falls back to the url as a plain path.
// Without enableVFS an existing loose file skips the disk; with it, the disk is asked first.
BundleSource Versions::ResolveBundleSource(const std::string& url) {
  auto& s = state();
  const std::string& base = s.config.basePath;
  std::error_code ec;
  if (s.config.enableVFS || !fs::exists(url, ec)) {
    // A downloaded bundle is addressed in the update path even after its file was merged
    // into the disk and deleted, so that root is taken off too, or the update is unreachable.
    const std::string& update = s.config.updatePath;
    // The disk is looked up by name relative to a root. With an update path of "/data/up/", a url
    // "/data/up/ab/x" outside the package root becomes "ab/x".
    std::string key = url;
    const bool inPackage = !base.empty() && key.starts_with(base);
    if (!inPackage && !update.empty() && key.starts_with(update)) {
      key.erase(0, update.size());
    } else if (!base.empty()) {
      for (auto at = key.find(base); at != std::string::npos; at = key.find(base, at))
        key.erase(at, base.size());
    }
    if (const VFile* f = s.disk.GetFile(key)) {
      BundleSource src;
      src.kind = BundleSource::Kind::FileAtOffset;
      src.path = s.disk.name;
      src.offset = static_cast<std::uint64_t>(f->offset);
      return src;
    }
  }
  // Only a url under the package root can come from a pack, and its key is the rest of the url
  // after that root.
  if (s.config.initGameRes && url.starts_with(base)) {
    std::string key = url.substr(base.size());
    if (s.packed.contains(key)) {
      BundleSource src;
      src.kind = BundleSource::Kind::Memory;
      // The pack holds the bundle encrypted, so it is handed over as decrypted bytes rather than
      // as a path and offset.
      src.bytes = ReadFromFile(key);
      return src;
    }
  }
  // Reached even when nothing exists at `url`; a missing file is left for the opener to deal with.
  BundleSource src;
  src.path = url;
  return src;
}

namespace {
BundleOpener& Opener() {
  auto& opener = Versions::state().links.bundleOpener;
  if (!opener) throw std::logic_error("Versions: no bundle opener configured");
  return *opener;
}
}  // namespace

// Opener() throws std::logic_error when Install has supplied no bundle opener.
std::shared_ptr<Bundle> Versions::LoadAssetBundleFromFile(const std::string& url) {
  return Opener().Open(ResolveBundleSource(url));
}

std::shared_ptr<BundleLoad> Versions::LoadAssetBundleFromFileAsync(const std::string& url) {
  return Opener().OpenAsync(ResolveBundleSource(url));
}

}  // namespace hearth::resfw
