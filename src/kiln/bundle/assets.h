#pragma once
// The objects a bundle yields. Each is an engine object: a `Weak` to it turns null when the
// bundle that made it is unloaded with its objects. Decoded content is plain data, so the
// objects can be inspected by tests; the renderer uploads what it draws. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiln/bundle/asset_type.h"
#include "kiln/core/math.h"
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

// A sprite's area of its texture in pixels, measured from the texture's lower-left corner.
struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The nine-slice border in pixels: left, bottom, right, top.
struct SpriteBorder {
  float left = 0, bottom = 0, right = 0, top = 0;
  bool empty() const { return left <= 0 && bottom <= 0 && right <= 0 && top <= 0; }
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
  const SpriteBorder& border() const { return border_; }
  void SetBorder(SpriteBorder b) { border_ = b; }

 private:
  std::shared_ptr<Texture2D> texture_;
  SpriteRect rect_;
  float pivotX_, pivotY_;
  SpriteBorder border_;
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

// One glyph rasterized at a pixel size: 8-bit coverage rows from the top, placed by its
// offset from the pen position on the baseline (`left` right of it, `top` above it).
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;
  std::vector<std::uint8_t> coverage;
};

// One character of a bitmap font: its picture's area of the font's texture (pixels from the
// lower-left corner), where that area's lower-left corner sits from the pen on the baseline,
// and the advance, all at the font's own size.
struct BitmapGlyph {
  SpriteRect rect;
  float offsetX = 0, offsetY = 0;
  float advance = 0;
};

// What a bitmap font is drawn from: its pictures' texture, the pixel size they were drawn at,
// its line metrics at that size and its characters.
struct BitmapFontData {
  std::shared_ptr<Texture2D> texture;
  float size = 0, ascent = 0, descent = 0, lineHeight = 0;
  std::unordered_map<char32_t, BitmapGlyph> glyphs;
};

// A font: either a TrueType face with its metrics (advances are measured through the face
// itself; a fallback face answers for the characters this one lacks, a Latin face falling back
// to a CJK one), or a bitmap font whose characters are areas of one texture, scaled from their
// own size to the size asked for.
class Font : public Asset {
 public:
  // Answers null and sets `error` when the bytes are not a font.
  static std::shared_ptr<Font> FromBytes(std::string name, std::vector<std::uint8_t> bytes,
                                         std::string& error);
  // Precondition: data.size > 0.
  static std::shared_ptr<Font> FromBitmap(std::string name, BitmapFontData data);
  // Null for a TrueType font.
  const BitmapFontData* bitmap() const { return bitmap_.get(); }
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
  // Rasterizes one character at `pixelSize` (the em in pixels); false when neither this face
  // nor its fallback has it (always for a bitmap font, whose pictures are in its texture).
  // Empty glyphs (spaces) answer true with a zero-sized bitmap.
  bool RenderGlyph(char32_t codepoint, int pixelSize, GlyphBitmap& out) const;
  const std::shared_ptr<Font>& fallback() const { return fallback_; }
  // Precondition: the chain does not lead back to this font.
  void SetFallback(std::shared_ptr<Font> font) { fallback_ = std::move(font); }

 private:
  Font(std::string name, AssetType type = AssetType::Font) : Asset(std::move(name), type) {}
  bool OwnGlyph(char32_t codepoint) const;
  std::unique_ptr<BitmapFontData> bitmap_;
  std::vector<std::uint8_t> bytes_;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  std::string family_;
  int unitsPerEm_ = 0, ascender_ = 0, descender_ = 0, height_ = 0;
  std::shared_ptr<Font> fallback_;
  // Advances in font units by character (-1: no glyph), measured once each.
  mutable std::unordered_map<char32_t, int> advanceUnits_;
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
  std::string shader{};
  std::map<std::string, float> floats{};
  std::map<std::string, std::vector<float>> vectors{};  // colours are four-float vectors
  std::map<std::string, std::string> textures{};        // property → texture path in the bundle
};

// A shader by name and the values of its properties. The renderer compiles the named
// program once and sets each property on the uniform of the same name ("_Color" → uniform
// `_Color`); textures bound at run time take precedence over texture paths of the bundle.
class Material : public Asset {
 public:
  Material(std::string name, MaterialData data)
      : Asset(std::move(name), AssetType::Material), data_(std::move(data)) {}
  // A copy that can be changed without touching the shared material.
  std::shared_ptr<Material> Clone() const {
    auto copy = std::make_shared<Material>(name(), data_);
    copy->textureObjects_ = textureObjects_;
    return copy;
  }
  MaterialData& data() { return data_; }
  const MaterialData& data() const { return data_; }

  const std::string& shaderName() const { return data_.shader; }
  void SetShaderName(std::string name) { data_.shader = std::move(name); }
  bool HasProperty(const std::string& name) const;
  void SetFloat(const std::string& name, float v) { data_.floats[name] = v; }
  float GetFloat(const std::string& name) const;  // 0 when unset
  void SetVector(const std::string& name, Vector4 v) { data_.vectors[name] = {v.x, v.y, v.z, v.w}; }
  Vector4 GetVector(const std::string& name) const;  // zero when unset
  void SetColor(const std::string& name, Color c) { SetVector(name, {c.r, c.g, c.b, c.a}); }
  Color GetColor(const std::string& name) const;  // white when unset
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> texture) {
    textureObjects_[name] = std::move(texture);
  }
  std::shared_ptr<Texture2D> GetTexture(const std::string& name) const;
  const std::map<std::string, std::shared_ptr<Texture2D>>& textureObjects() const {
    return textureObjects_;
  }

 private:
  MaterialData data_;
  std::map<std::string, std::shared_ptr<Texture2D>> textureObjects_;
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
