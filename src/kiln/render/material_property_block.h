#pragma once
// Per-renderer values that override a shared material's properties for one draw, so many
// renderers can share one material and still differ (a tint, a texture). Main thread only.

#include <map>
#include <memory>
#include <string>

#include "kiln/bundle/assets.h"

namespace kiln {

class MaterialPropertyBlock {
 public:
  void SetFloat(const std::string& name, float v) { floats_[name] = v; }
  void SetVector(const std::string& name, Vector4 v) { vectors_[name] = v; }
  void SetColor(const std::string& name, Color c) { vectors_[name] = {c.r, c.g, c.b, c.a}; }
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> t) {
    textures_[name] = std::move(t);
  }
  void Clear() {
    floats_.clear();
    vectors_.clear();
    textures_.clear();
  }
  bool isEmpty() const { return floats_.empty() && vectors_.empty() && textures_.empty(); }
  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, Vector4>& vectors() const { return vectors_; }
  const std::map<std::string, std::shared_ptr<Texture2D>>& textures() const { return textures_; }

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, Vector4> vectors_;
  std::map<std::string, std::shared_ptr<Texture2D>> textures_;
};

}  // namespace kiln
