#pragma once
// Where the script host gets its script bundles: a request for a bundle by file name (made
// synchronously, at load priority 1), whether it is done, and a text asset by name. The asset
// registry provides the real source; FileScriptBundleSource opens `.kiln3d` files directly
// from the update directory or the package root, for tools and tests. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiln {
class AssetBundle;
}

namespace hearth {

class ScriptBundle {
 public:
  virtual ~ScriptBundle() = default;
  [[nodiscard]] virtual bool isDone() const = 0;
  // Why the bundle is not there; empty when it loaded.
  [[nodiscard]] virtual std::string error() const = 0;
  // The bytes of the text asset, or none with `error` set.
  [[nodiscard]] virtual std::optional<std::string> LoadText(std::string_view assetName,
                                                            std::string& error) = 0;
};

class ScriptBundleSource {
 public:
  virtual ~ScriptBundleSource() = default;
  // A bundle such as "lua/game.kiln3d"; never null (a failed load reports its error).
  [[nodiscard]] virtual std::shared_ptr<ScriptBundle> RequestBundle(
      const std::string& bundleName) = 0;
};

// Bundles read from `updatePath` + name when that file exists, else from `basePath` + name.
// Names that would leave those roots are refused.
class FileScriptBundleSource : public ScriptBundleSource {
 public:
  FileScriptBundleSource(std::string basePath, std::string updatePath)
      : basePath_(std::move(basePath)), updatePath_(std::move(updatePath)) {}

  [[nodiscard]] std::shared_ptr<ScriptBundle> RequestBundle(const std::string& bundleName) override;

 private:
  std::string basePath_;
  std::string updatePath_;
};

}  // namespace hearth
