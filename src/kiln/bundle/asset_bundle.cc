/*
 * Opens a bundle, finds its entries by name and turns them into assets on demand. Both ways of
 * opening fill a Source and pass it to Open, which checks the header and table before a bundle
 * exists. A load goes through Find to LoadEntry, which reads the entry's bytes, decodes them and
 * remembers the result by the entry's address. Unloading drops that cache and the Source, so the
 * public loads check for it first. The operations at the end run the same calls inside their first
 * poll.
 */
#include "kiln/bundle/asset_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kiln {
namespace {

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass through as
// they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view FileName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.png" gives "a.b"; a name that starts with its only dot, such as
// ".cfg", stays whole.
std::string_view Stem(std::string_view fileName) {
  auto dot = fileName.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

}  // namespace

// Where the bundle's bytes are: a window of an open file, or a memory image.
struct AssetBundle::Source {
  // Negative means the bytes are in `image`.
  int fd = -1;
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> image;

  // Closes the file on the failing paths of LoadFromFile and Open too, since both hold the Source
  // in a unique_ptr.
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
  // Reads `n` bytes at `at` (relative to the bundle). Precondition: the range lies inside.
  bool Read(std::uint64_t at, std::uint8_t* out, size_t n) const {
    // An empty table or entry has no buffer: `out` (and an empty image's data) may be null.
    if (n == 0) return true;
    if (fd < 0) {
      std::memcpy(out, image.data() + at, n);
      return true;
    }
    size_t done = 0;
    while (done < n) {
      // One call may return fewer bytes than asked, hence the loop. Zero means the file ended
      // early, for example because it was shortened after opening, and counts as a failure.
      ssize_t r = ::pread(fd, out + done, n - done, off_t(base + at + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += size_t(r);
    }
    return true;
  }
};

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path,
                                                       std::uint64_t offset, std::string& error) {
  auto source = std::make_unique<Source>();
  source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source->fd < 0) {
    error = "bundle: cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // An offset equal to the file size passes here and leaves a size of 0, which Open rejects as
  // shorter than a header.
  if (::fstat(source->fd, &st) != 0 || std::uint64_t(st.st_size) < offset) {
    error = "bundle: offset " + std::to_string(offset) + " lies past the end of " + path;
    return nullptr;
  }
  source->base = offset;
  source->size = std::uint64_t(st.st_size) - offset;
  return Open(std::move(source), std::string(FileName(path)), error);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> image,
                                                         std::string& error) {
  auto source = std::make_unique<Source>();
  // Taken before the move, which empties the caller's vector.
  source->size = image.size();
  source->image = std::move(image);
  return Open(std::move(source), "", error);
}

// Each check makes the next step valid: the size before the header is read, the header before its
// table size is used, the table size before the buffer is allocated.
std::shared_ptr<AssetBundle> AssetBundle::Open(std::unique_ptr<Source> source, std::string name,
                                               std::string& error) {
  std::uint8_t header[kBundleHeaderSize];
  BundleHeader h;
  if (source->size < kBundleHeaderSize) {
    error = "bundle: file shorter than its header";
    return nullptr;
  }
  if (!source->Read(0, header, sizeof header)) {
    error = "bundle: cannot read the header";
    return nullptr;
  }
  if (auto e = ParseBundleHeader(header, h)) {
    error = *e;
    return nullptr;
  }
  // Subtracting cannot wrap, because the size was checked against the header above; adding to
  // `tableSize` might.
  if (h.tableSize > source->size - kBundleHeaderSize) {
    error = "bundle: entry table runs past the end of the file";
    return nullptr;
  }
  std::vector<std::uint8_t> table(h.tableSize);
  if (!source->Read(kBundleHeaderSize, table.data(), table.size())) {
    error = "bundle: cannot read the entry table";
    return nullptr;
  }
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  // The entries must not be moved or changed in number after this: Find hands out pointers to them
  // and `loaded_` uses those as keys.
  if (auto e = ParseBundleTable(table, h, source->size, bundle->entries_)) {
    error = *e;
    return nullptr;
  }
  bundle->name_ = std::move(name);
  bundle->source_ = std::move(source);
  return bundle;
}

AssetBundle::~AssetBundle() = default;

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  for (auto& e : entries_) names.push_back(Lower(e.path));
  return names;
}

bool AssetBundle::Contains(std::string_view name) const {
  return Find(name, kAnyAsset) != nullptr;
}

bool AssetBundle::isStreamedSceneAssetBundle() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const BundleEntry& e) { return e.type == AssetType::Scene; });
}

// Each pass covers the whole table, so a full path late in it wins over a mere file name earlier.
// Within a pass the first entry wins: with "ui/hero.png" before "fx/hero.png", "hero" gives the
// former. The type filter applies in every pass, so an entry of another type with the same name
// does not hide the wanted one.
const BundleEntry* AssetBundle::Find(std::string_view name, std::optional<AssetType> type) const {
  const std::string want = Lower(name);
  auto typeOk = [&](const BundleEntry& e) { return IsOfType(e.type, type); };
  // Full path first, then file name with extension, then without.
  for (auto& e : entries_)
    if (typeOk(e) && Lower(e.path) == want) return &e;
  for (auto& e : entries_)
    if (typeOk(e) && Lower(FileName(e.path)) == want) return &e;
  for (auto& e : entries_)
    if (typeOk(e) && Lower(Stem(FileName(e.path))) == want) return &e;
  return nullptr;
}

// Needs a live `source_`, so callers check `unloaded_` first. A cached asset is reused only while
// alive; one destroyed elsewhere is decoded again and replaces the old cache entry. Failures are
// not cached, so the next load tries again.
std::shared_ptr<Asset> AssetBundle::LoadEntry(const BundleEntry& entry) {
  if (auto it = loaded_.find(&entry); it != loaded_.end() && it->second->alive()) return it->second;
  std::vector<std::uint8_t> bytes(entry.size);
  if (!source_->Read(entry.offset, bytes.data(), bytes.size())) {
    lastError_ = "bundle: cannot read " + entry.path;
    return nullptr;
  }
  std::string textureError;  // a texture that is there but failed is the real reason
  // Calls back into LoadEntry, so sprites that name the same texture share one cached object. The
  // recursion stops there, as decoding a texture does not use the resolver.
  auto textures = [this, &textureError](const std::string& path) -> std::shared_ptr<Texture2D> {
    const BundleEntry* t = Find(path, AssetType::Texture2D);
    if (!t) return nullptr;
    auto texture = std::dynamic_pointer_cast<Texture2D>(LoadEntry(*t));
    if (!texture) textureError = lastError_;
    return texture;
  };
  auto result = DecodeAsset(std::string(Stem(FileName(entry.path))), entry.type, std::move(bytes),
                            textures, limits_);
  if (!result.asset) {
    // The decoder sees only a null texture and would report it as missing. With the kept reason
    // the message names both entries, as in "ui/hero.json: ui/hero.png: ..." and the cause.
    lastError_ = entry.path + ": " + (textureError.empty() ? result.error : textureError);
    return nullptr;
  }
  loaded_[&entry] = result.asset;
  return result.asset;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name,
                                              std::optional<AssetType> type) {
  lastError_.clear();
  if (unloaded_) {
    lastError_ = "bundle: already unloaded";
    return nullptr;
  }
  const BundleEntry* entry = Find(name, type);
  if (!entry) {
    lastError_ = "bundle: no asset " + std::string(name);
    return nullptr;
  }
  return LoadEntry(*entry);
}

// Entries that fail to load are left out, so the result may be shorter than the number of matching
// entries.
std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(std::optional<AssetType> type) {
  std::vector<std::shared_ptr<Asset>> out;
  if (unloaded_) return out;
  for (auto& e : entries_)
    if (IsOfType(e.type, type))
      if (auto a = LoadEntry(e)) out.push_back(std::move(a));
  return out;
}

// Only the first call counts: after Unload(false), a later Unload(true) destroys nothing. The
// entries stay, so names and Contains still answer afterwards.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) return;
  if (unloadAllLoadedObjects)
    for (auto& [entry, asset] : loaded_) asset->DestroyAsset();
  loaded_.clear();
  source_.reset();
  unloaded_ = true;
  MarkDestroyed();
}

// The whole open happens inside the first call, which blocks until it is done. The early return
// also keeps the moved-from image from being opened again.
bool BundleCreateOperation::Poll() {
  if (done_) return true;
  bundle_ = fromMemory_ ? AssetBundle::LoadFromMemory(std::move(image_), error_)
                        : AssetBundle::LoadFromFile(path_, offset_, error_);
  done_ = true;
  return true;
}

bool AssetLoadOperation::Poll() {
  if (done_) return true;
  // The operation does not keep the bundle alive. If it is gone by the first poll, the operation
  // still finishes, with a null asset or an empty list.
  if (auto bundle = bundle_.lock()) {
    if (all_)
      all_assets_ = bundle->LoadAllAssets(type_);
    else
      asset_ = bundle->LoadAsset(name_, type_);
  }
  done_ = true;
  return true;
}

std::unique_ptr<BundleCreateOperation> LoadBundleFromFileAsync(const std::string& path,
                                                               std::uint64_t offset) {
  return std::make_unique<BundleCreateOperation>(path, offset);
}

std::unique_ptr<BundleCreateOperation> LoadBundleFromMemoryAsync(std::vector<std::uint8_t> image) {
  return std::make_unique<BundleCreateOperation>(std::move(image));
}

std::unique_ptr<AssetLoadOperation> LoadAssetAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                   std::string name,
                                                   std::optional<AssetType> type) {
  return std::make_unique<AssetLoadOperation>(bundle, std::move(name), type);
}

std::unique_ptr<AssetLoadOperation> LoadAllAssetsAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                       std::optional<AssetType> type) {
  // The empty name is not looked at, because the last argument selects LoadAllAssets.
  return std::make_unique<AssetLoadOperation>(bundle, "", type, true);
}

}  // namespace kiln
