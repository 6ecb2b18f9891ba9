#pragma once
// The bundle that holds the update window's background picture, held while the window lives
// (the asset registry's bundle request takes this place once it exists), and a loader that
// opens such bundles as loose files under a list of roots. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiln {
class Sprite;
}

namespace hearth {

class BundleRequest {
 public:
  virtual ~BundleRequest() = default;
  // The sprite asset of that name in the bundle, or null.
  [[nodiscard]] virtual std::shared_ptr<kiln::Sprite> LoadSprite(const std::string& name) = 0;
  // Releases the bundle at once, with the objects loaded from it.
  virtual void UnloadNow() = 0;
};

// Loads the bundle of a resource path synchronously; null when there is none.
using BundleRequestLoader = std::function<std::shared_ptr<BundleRequest>(const std::string& path)>;

// Opens root + path + ".kiln3d" from the first root (each ending with "/") that has the file.
BundleRequestLoader LoadBundleFiles(std::vector<std::string> roots);

}  // namespace hearth
