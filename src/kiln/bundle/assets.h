#pragma once
// The objects a bundle yields. Each is an engine object: a `Weak` to it turns null when the
// bundle that made it is unloaded with its objects. Decoded content is plain data, so the
// objects can be inspected by tests and drawn by the software renderer. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiln/bundle/asset_type.h"
#include "kiln/core/weak.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kiln {

class Asset : public Object {
 public:
  Asset(std::string name, AssetType type) : name_(std::move(name)), type_(type) {}
  // The file name without extension, as engines name loaded assets.
  const std::string& name() const { return name_; }
  AssetType assetType() const { return type_; }
  // Unloading with objects: the asset is gone for every holder from now on.
  void DestroyAsset() { MarkDestroyed(); }

 private:
  std::string name_;
  AssetType type_;
};

class TextAsset : public Asset {
 public:
  TextAsset(std::string name, std::vector<std::uint8_t> bytes)
      : Asset(std::move(name), AssetType::TextAsset), bytes_(std::move(bytes)) {}
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// 8-bit RGBA pixels, rows from the top.
class Texture2D : public Asset {
 public:
  Texture2D(std::string name, int width, int height, std::vector<std::uint8_t> rgba)
      : Asset(std::move(name), AssetType::Texture2D),
        width_(width),
        height_(height),
        rgba_(std::move(rgba)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  // Precondition: 0 <= x < width, 0 <= y < height.
  std::uint32_t PixelRGBA(int x, int y) const;

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgba_;
};

struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class Sprite : public Asset {
 public:
  Sprite(std::string name, std::shared_ptr<Texture2D> texture, SpriteRect rect, float pivotX,
         float pivotY)
      : Asset(std::move(name), AssetType::Sprite),
        texture_(std::move(texture)),
        rect_(rect),
        pivotX_(pivotX),
        pivotY_(pivotY) {}
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  const SpriteRect& rect() const { return rect_; }
  float pivotX() const { return pivotX_; }
  float pivotY() const { return pivotY_; }

 private:
  std::shared_ptr<Texture2D> texture_;
  SpriteRect rect_;
  float pivotX_, pivotY_;
};

class SpriteAtlas : public Asset {
 public:
  SpriteAtlas(std::string name, std::vector<std::shared_ptr<Sprite>> sprites)
      : Asset(std::move(name), AssetType::SpriteAtlas), sprites_(std::move(sprites)) {}
  std::shared_ptr<Sprite> GetSprite(const std::string& name) const;
  const std::vector<std::shared_ptr<Sprite>>& sprites() const { return sprites_; }
  int spriteCount() const { return static_cast<int>(sprites_.size()); }

 private:
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

// Decoded PCM as interleaved floats in [-1, 1].
class AudioClip : public Asset {
 public:
  AudioClip(std::string name, int channels, int frequency, std::vector<float> samples)
      : Asset(std::move(name), AssetType::AudioClip),
        channels_(channels),
        frequency_(frequency),
        samples_(std::move(samples)) {}
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  int samplesPerChannel() const {
    return channels_ ? static_cast<int>(samples_.size()) / channels_ : 0;
  }
  float length() const { return frequency_ ? float(samplesPerChannel()) / float(frequency_) : 0.f; }
  const std::vector<float>& samples() const { return samples_; }

 private:
  int channels_, frequency_;
  std::vector<float> samples_;
};

// A TrueType face with its metrics; advances are measured through the face itself.
class Font : public Asset {
 public:
  // Answers null and sets `error` when the bytes are not a font.
  static std::shared_ptr<Font> FromBytes(std::string name, std::vector<std::uint8_t> bytes,
                                         std::string& error);
  ~Font() override;
  const std::string& familyName() const { return family_; }
  int unitsPerEm() const { return unitsPerEm_; }
  // Metrics in pixels for a font size in pixels.
  float Ascent(float size) const;
  float Descent(float size) const;  // positive below the baseline
  float LineHeight(float size) const;
  // Horizontal advance of one character; 0 when the face has no glyph for it.
  float Advance(char32_t codepoint, float size) const;
  bool HasGlyph(char32_t codepoint) const;

 private:
  Font(std::string name) : Asset(std::move(name), AssetType::Font) {}
  std::vector<std::uint8_t> bytes_;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  std::string family_;
  int unitsPerEm_ = 0, ascender_ = 0, descender_ = 0, height_ = 0;
};

class Shader : public Asset {
 public:
  explicit Shader(std::string assetName, std::string shaderName)
      : Asset(std::move(assetName), AssetType::Shader), shaderName_(std::move(shaderName)) {}
  // The name materials refer to, e.g. "UI/Default" or "Custom/UIGray".
  const std::string& shaderName() const { return shaderName_; }

 private:
  std::string shaderName_;
};

struct MaterialData {
  std::string shader;
  std::map<std::string, float> floats;
  std::map<std::string, std::vector<float>> vectors;
  std::map<std::string, std::string> textures;  // property → texture path in the bundle
};

class Material : public Asset {
 public:
  Material(std::string name, MaterialData data)
      : Asset(std::move(name), AssetType::Material), data_(std::move(data)) {}
  // A copy that can be changed without touching the shared material.
  std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(name(), data_); }
  MaterialData& data() { return data_; }
  const MaterialData& data() const { return data_; }

 private:
  MaterialData data_;
};

// Object trees (prefabs and scenes) are JSON; the engine core instantiates them through its
// component registry.
class TreeAsset : public Asset {
 public:
  TreeAsset(std::string name, AssetType type, std::string json)
      : Asset(std::move(name), type), json_(std::move(json)) {}
  const std::string& json() const { return json_; }

 private:
  std::string json_;
};

}  // namespace kiln
