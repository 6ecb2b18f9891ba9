#pragma once
// The seam between the version store and the engine's bundle loader: the store decides where
// a bundle's bytes are (a loose file, a range of the virtual disk, a decrypted packed image)
// and the opener turns that source into a bundle, synchronously or as an operation polled
// once per frame. The engine layer's bundle type implements Bundle. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hearth::resfw {

class Bundle {
 public:
  virtual ~Bundle() = default;
};

struct BundleSource {
  enum class Kind { File, FileAtOffset, Memory };
  Kind kind = Kind::File;
  std::string path;                 // File, FileAtOffset
  std::uint64_t offset = 0;         // FileAtOffset
  std::vector<std::uint8_t> bytes;  // Memory
};

// An asynchronous bundle load, polled until done.
class BundleLoad {
 public:
  virtual ~BundleLoad() = default;
  [[nodiscard]] virtual bool isDone() const = 0;
  [[nodiscard]] virtual float progress() const = 0;
  // The bundle once done; null when the load failed.
  [[nodiscard]] virtual std::shared_ptr<Bundle> bundle() const = 0;
};

class BundleOpener {
 public:
  virtual ~BundleOpener() = default;
  // Null when the source holds no readable bundle.
  [[nodiscard]] virtual std::shared_ptr<Bundle> Open(BundleSource source) = 0;
  [[nodiscard]] virtual std::shared_ptr<BundleLoad> OpenAsync(BundleSource source) = 0;
};

}  // namespace hearth::resfw
