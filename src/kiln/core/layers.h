#pragma once
// The table of the 32 object layers and their names. Layer 0 is "Default" and 5 is "UI";
// the others are free to name. Main thread only.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kiln {

class Layers {
 public:
  static constexpr int kCount = 32;

  Layers() {
    names_[0] = "Default";
    names_[5] = "UI";
  }
  // -1 when no layer has that name.
  int NameToLayer(std::string_view name) const {
    if (name.empty()) return -1;
    for (int i = 0; i < kCount; ++i)
      if (names_[i] == name) return i;
    return -1;
  }
  // Empty for an unnamed or out-of-range layer.
  std::string_view LayerToName(int layer) const {
    return layer >= 0 && layer < kCount ? std::string_view(names_[layer]) : std::string_view();
  }
  // False for an out-of-range layer.
  bool SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer >= kCount) return false;
    names_[layer] = std::move(name);
    return true;
  }
  // The bit mask of the named layers; unknown names add nothing.
  int GetMask(std::initializer_list<std::string_view> names) const {
    unsigned mask = 0;
    for (auto n : names)
      if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
    return static_cast<int>(mask);
  }

 private:
  std::array<std::string, kCount> names_;
};

}  // namespace kiln
