/*
 * Lower-cases asset paths and checks them against the manifest tables, picks the directory or
 * content-server prefix a bundle loads from, and joins resource-type entries into paths. The two
 * directories must be filled, by InitializePaths or through their accessors, before DataPath can
 * choose between them. Joined paths are kept in the shared StringCache, not in the registry.
 */
#include "hearth/assets/asset_registry.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "hearth/assets/assets_env.h"
#include "hearth/config/env_config.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "hearth/util/string_cache.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// non-ASCII bytes have where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

void AssetRegistry::Merge(const Manifest& manifest) {
  tables_.Merge(manifest, [](const std::string& e) { env::Log().Error(e); });
}

std::string AssetRegistry::ExistPath(std::string_view path, bool isLog) const {
  std::string lower = Lower(path);
  if (isLog && !tables_.Contains(lower)) env::Log().Warning("Assets 找不到资源路径 " + lower);
  return lower;
}

void AssetRegistry::InitializePaths() {
  kiln::Engine* engine = env::Engine();
  // Only an empty directory is filled, so a value set by a script beforehand survives.
  if (basePath_.empty() && engine) {
    const std::string& root = engine->application().packageRoot();
    if (PlatformUtility::IsWindows()) {
      // On Windows the base is the parent of the package root: "D:/Game/App_Data" gives
      // "D:/Game/".
      auto parent = std::filesystem::path(root).lexically_normal().parent_path();
      if (parent.filename().empty()) parent = parent.parent_path();
      basePath_ = WithSeparator(parent.generic_string());
    } else {
      basePath_ = WithSeparator(root);
    }
  }
  if (updatePath_.empty() && engine)
    updatePath_ = WithSeparator(engine->application().dataDirectory());
  env::Log().Info(std::string("Initialize with: runtimeMode=") + (runtimeMode_ ? "True" : "False") +
                  "\nbasePath：" + basePath_ + "\nupdatePath=" + updatePath_);
}

std::string AssetRegistry::DataPath(const std::string& bundleName) const {
  auto config = EnvConfig::Instance();
  if (config && config->loadAssetBundleFromCDN) return config->cdnUrl();
  // A nonzero enableHDR selects the package root even for bundles present in the update directory.
  if (updatePath_.empty() || (config && config->enableHDR != 0)) return basePath_;
  bool downloaded;
  if (Versions::state().downloaded.isDownloadedInit) {
    downloaded = Versions::IsDownloaded(bundleName);
  } else {
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as not downloaded and falls
    // back to basePath_.
    downloaded = std::filesystem::exists(updatePath_ + bundleName, ec);
  }
  return downloaded ? updatePath_ : basePath_;
}

bool AssetRegistry::InitResTypes(std::map<std::int32_t, ResTypeData> tab) {
  if (!tab.empty()) resTypes_ = std::move(tab);
  return !resTypes_.empty();
}

const std::string& AssetRegistry::ResTypePath(std::int32_t resType,
                                              std::string_view resPath) const {
  auto& cache = StringCache::Instance();
  if (const std::string* hit = cache.GetIntStrCache(resType, resPath)) return *hit;
  auto it = resTypes_.find(resType);
  if (it == resTypes_.end())
    throw std::out_of_range("unknown resource type " + std::to_string(resType));
  // Root "ui/", path "icon" and suffix ".png" give "ui/icon.png". The joined string is a
  // temporary, so the returned reference has to come from the cache's own entry.
  cache.SetIntStrCache(resType, resPath,
                       it->second.root + std::string(resPath) + it->second.suffix);
  return *cache.GetIntStrCache(resType, resPath);
}

}  // namespace hearth::resfw
