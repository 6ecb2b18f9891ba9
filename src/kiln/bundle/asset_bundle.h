#pragma once
// An opened `.kiln3d` bundle. It is read from a file (also at a byte offset inside a larger
// file, so bundles inside a virtual disk are read in place) or from a memory image; only the
// header and entry table are read on opening, each asset's bytes when it is loaded.
//
// Assets are found by their full path or by their file name, with or without extension, in
// any letter case. Loading the same asset twice gives the same object. `Unload(true)` also
// destroys every object loaded from the bundle; `Unload(false)` leaves them to their holders.
//
// The asynchronous forms finish on the first poll after they were started, which keeps frame
// counts exact for the schedulers above. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/bundle/asset_decoders.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/weak.h"

namespace kiln {

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
 public:
  // Null with `error` set when the file cannot be opened or is not a sound bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::uint64_t offset,
                                                   std::string& error);
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> image,
                                                     std::string& error);
  ~AssetBundle() override;

  // The file name the bundle was opened from ("" for a memory image).
  const std::string& name() const { return name_; }
  const std::vector<BundleEntry>& entries() const { return entries_; }
  std::vector<std::string> GetAllAssetNames() const;
  bool Contains(std::string_view name) const;
  bool isStreamedSceneAssetBundle() const;

  // Null when the bundle has no such asset of that type (or was unloaded); `lastError()`
  // then says why.
  std::shared_ptr<Asset> LoadAsset(std::string_view name,
                                   std::optional<AssetType> type = kAnyAsset);
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name, AssetType type) {
    return std::dynamic_pointer_cast<T>(LoadAsset(name, type));
  }
  std::vector<std::shared_ptr<Asset>> LoadAllAssets(std::optional<AssetType> type = kAnyAsset);
  const std::string& lastError() const { return lastError_; }

  // What decoding this bundle's assets may allocate; set before the first load (the default
  // is DecodeLimits' own).
  void SetDecodeLimits(const DecodeLimits& limits) { limits_ = limits; }
  const DecodeLimits& decodeLimits() const { return limits_; }

  void Unload(bool unloadAllLoadedObjects);
  bool unloaded() const { return unloaded_; }

 private:
  struct Source;
  AssetBundle() = default;
  static std::shared_ptr<AssetBundle> Open(std::unique_ptr<Source> source, std::string name,
                                           std::string& error);
  const BundleEntry* Find(std::string_view name, std::optional<AssetType> type) const;
  std::shared_ptr<Asset> LoadEntry(const BundleEntry& entry);

  std::string name_;
  std::unique_ptr<Source> source_;
  std::vector<BundleEntry> entries_;
  std::map<const BundleEntry*, std::shared_ptr<Asset>> loaded_;
  std::string lastError_;
  DecodeLimits limits_;
  bool unloaded_ = false;
};

// The asynchronous open: `keepWaiting()` is false once the bundle (or its error) is there.
class BundleCreateOperation {
 public:
  BundleCreateOperation(std::string path, std::uint64_t offset)
      : path_(std::move(path)), offset_(offset) {}
  explicit BundleCreateOperation(std::vector<std::uint8_t> image)
      : image_(std::move(image)), fromMemory_(true) {}
  bool keepWaiting() { return !Poll(); }
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.f : 0.f; }
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  const std::string& error() const { return error_; }
  // Starts the work on the first call; answers whether it is done.
  bool Poll();

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> image_;
  bool fromMemory_ = false;
  bool done_ = false;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

class AssetLoadOperation {
 public:
  AssetLoadOperation(std::weak_ptr<AssetBundle> bundle, std::string name,
                     std::optional<AssetType> type, bool all = false)
      : bundle_(std::move(bundle)), name_(std::move(name)), type_(type), all_(all) {}
  bool keepWaiting() { return !Poll(); }
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.f : 0.f; }
  const std::shared_ptr<Asset>& asset() const { return asset_; }
  const std::vector<std::shared_ptr<Asset>>& allAssets() const { return all_assets_; }
  bool Poll();

 private:
  std::weak_ptr<AssetBundle> bundle_;
  std::string name_;
  std::optional<AssetType> type_;
  bool all_;
  bool done_ = false;
  std::shared_ptr<Asset> asset_;
  std::vector<std::shared_ptr<Asset>> all_assets_;
};

std::unique_ptr<BundleCreateOperation> LoadBundleFromFileAsync(const std::string& path,
                                                               std::uint64_t offset = 0);
std::unique_ptr<BundleCreateOperation> LoadBundleFromMemoryAsync(std::vector<std::uint8_t> image);
std::unique_ptr<AssetLoadOperation> LoadAssetAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                   std::string name,
                                                   std::optional<AssetType> type = kAnyAsset);
std::unique_ptr<AssetLoadOperation> LoadAllAssetsAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                       std::optional<AssetType> type = kAnyAsset);

}  // namespace kiln
