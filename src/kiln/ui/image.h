#pragma once
// A UI picture: a sprite drawn over the rectangle, tinted by the colour. A sliced image keeps
// the sprite's border at its pixel size and stretches the middle; a filled image shows only
// `fillAmount` (0..1) of the sprite, from the `fillOrigin` side (0: left or bottom, 1: right or
// top). Without a sprite every type draws the plain rectangle in its colour. Main thread only.

#include <memory>
#include <utility>

#include "kiln/bundle/assets.h"
#include "kiln/ui/graphic.h"

namespace kiln {

class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Tiled, Filled };
  enum class FillMethod { Horizontal, Vertical };
  static constexpr std::pair<const char*, FillMethod> kFillMethodNames[] = {
      {"Horizontal", FillMethod::Horizontal}, {"Vertical", FillMethod::Vertical}};
  // Every type under its name, for UI descriptions and the script binding.
  static constexpr std::pair<const char*, Type> kTypeNames[] = {{"Simple", Type::Simple},
                                                                {"Sliced", Type::Sliced},
                                                                {"Tiled", Type::Tiled},
                                                                {"Filled", Type::Filled}};

  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }
  Type type() const { return type_; }
  void SetType(Type t) { type_ = t; }
  float fillAmount() const { return fillAmount_; }
  // Clamped to 0..1.
  void SetFillAmount(float amount) { fillAmount_ = math::Clamp01(amount); }
  FillMethod fillMethod() const { return fillMethod_; }
  void SetFillMethod(FillMethod m) { fillMethod_ = m; }
  int fillOrigin() const { return fillOrigin_; }
  void SetFillOrigin(int origin) { fillOrigin_ = origin; }
  bool preserveAspect() const { return preserveAspect_; }
  void SetPreserveAspect(bool on) { preserveAspect_ = on; }
  // Sizes the rectangle to the sprite's pixel size; nothing without a sprite.
  void SetNativeSize();

 private:
  std::shared_ptr<Sprite> sprite_;
  Type type_ = Type::Simple;
  float fillAmount_ = 1;
  FillMethod fillMethod_ = FillMethod::Horizontal;
  int fillOrigin_ = 0;
  bool preserveAspect_ = false;
};

// A UI picture straight from a texture, showing the `uvRect` part of it (all by default).
class RawImage : public Graphic {
 public:
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture2D> texture) { texture_ = std::move(texture); }
  Rect uvRect() const { return uvRect_; }
  void SetUVRect(Rect r) { uvRect_ = r; }
  // Sizes the rectangle to the shown part of the texture; nothing without a texture.
  void SetNativeSize();

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

}  // namespace kiln
