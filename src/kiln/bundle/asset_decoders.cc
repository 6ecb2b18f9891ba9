/*
 * Turns the raw bytes of one bundle entry into an asset object, chosen by the entry's type. Text,
 * images, sound and fonts go straight to their own decoders, and scene trees are checked as JSON
 * but kept as text. The other types are JSON descriptions that share one parse before a second
 * switch builds them. Those that need a texture ask the caller's resolver for it by path, so this
 * code does not touch the bundle itself. A failure comes back as a null asset with an error text.
 */
#include "kiln/bundle/asset_decoders.h"

#include <rapidjson/document.h>

#include "kiln/bundle/bitmap_font_decoder.h"
#include "kiln/core/json_parse.h"

namespace kiln {
namespace {

// Takes exactly `count` numbers, no more and no fewer. On false `out` may be partly filled, so
// callers give up without using it.
bool ReadFloats(const rapidjson::Value& v, std::vector<float>& out, size_t count) {
  if (!v.IsArray() || v.Size() != count) return false;
  out.clear();
  for (auto& x : v.GetArray()) {
    if (!x.IsNumber()) return false;
    out.push_back(x.GetFloat());
  }
  return true;
}

// Expects `v` to be an object and the texture to be there. A missing field takes its default, the
// whole texture for the rect and the middle for the pivot, but a malformed one is an error rather
// than a silent default.
std::shared_ptr<Sprite> MakeSprite(const std::string& name, const rapidjson::Value& v,
                                   std::shared_ptr<Texture2D> texture, std::string& error) {
  SpriteRect rect{0, 0, float(texture->width()), float(texture->height())};
  float px = 0.5f, py = 0.5f;
  std::vector<float> f;
  if (v.HasMember("rect")) {
    if (!ReadFloats(v["rect"], f, 4)) {
      error = "sprite: rect must be four numbers";
      return nullptr;
    }
    rect = {f[0], f[1], f[2], f[3]};
  }
  if (v.HasMember("pivot")) {
    if (!ReadFloats(v["pivot"], f, 2)) {
      error = "sprite: pivot must be two numbers";
      return nullptr;
    }
    px = f[0];
    py = f[1];
  }
  SpriteBorder border;
  if (v.HasMember("border")) {
    if (!ReadFloats(v["border"], f, 4)) {
      error = "sprite: border must be four numbers";
      return nullptr;
    }
    border = {f[0], f[1], f[2], f[3]};
  }
  // The move empties `texture`, so its width and height had to be read before this.
  auto sprite = std::make_shared<Sprite>(name, std::move(texture), rect, px, py);
  sprite->SetBorder(border);
  return sprite;
}

std::shared_ptr<Texture2D> NamedTexture(const rapidjson::Value& v, const TextureResolver& textures,
                                        std::string& error) {
  if (!v.IsObject() || !v.HasMember("texture") || !v["texture"].IsString()) {
    error = "sprite: no texture path";
    return nullptr;
  }
  std::string path = v["texture"].GetString();
  // An empty resolver is treated like one that finds nothing; calling it would throw.
  auto texture = textures ? textures(path) : nullptr;
  if (!texture) error = "sprite: texture not in the bundle: " + path;
  return texture;
}

DecodeResult Fail(std::string error) {
  return {nullptr, std::move(error)};
}

}  // namespace

DecodeResult DecodeAsset(const std::string& name, AssetType type, std::vector<std::uint8_t> bytes,
                         const TextureResolver& textures, const DecodeLimits& limits) {
  std::string error;
  switch (type) {
    case AssetType::TextAsset:
      return {std::make_shared<TextAsset>(name, std::move(bytes)), {}};
    case AssetType::Texture2D: {
      auto t = DecodeImage(name, bytes, error, limits);
      return {t, error};
    }
    case AssetType::AudioClip: {
      auto c = DecodeOggVorbis(name, bytes, error);
      return {c, error};
    }
    case AssetType::Font: {
      auto f = Font::FromBytes(name, std::move(bytes), error);
      return {f, error};
    }
    case AssetType::Prefab:
    case AssetType::Scene: {
      std::string json(bytes.begin(), bytes.end());
      // Parsed only to reject bad input at load time; the document is dropped and the asset keeps
      // the text.
      rapidjson::Document doc;
      if (auto e = ParseJson(json, doc)) return Fail("tree: not valid JSON: " + e->Text());
      if (!doc.IsObject()) return Fail("tree: not a JSON object");
      return {std::make_shared<TreeAsset>(name, type, std::move(json)), {}};
    }
    // The remaining types are all described by JSON. An unknown type also takes this way, so text
    // that does not parse is reported before the type is.
    default:
      break;
  }
  rapidjson::Document doc;
  if (auto e = ParseJson({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, doc))
    return Fail(std::string(AssetTypeName(type)) + ": not valid JSON: " + e->Text());
  if (!doc.IsObject()) return Fail(std::string(AssetTypeName(type)) + ": not a JSON object");
  switch (type) {
    case AssetType::Sprite: {
      auto texture = NamedTexture(doc, textures, error);
      if (!texture) return Fail(error);
      auto s = MakeSprite(name, doc, std::move(texture), error);
      return {s, error};
    }
    case AssetType::SpriteAtlas: {
      // Resolved once and shared by all sprites of the atlas; a "texture" field in a single sprite
      // is not looked at.
      auto texture = NamedTexture(doc, textures, error);
      if (!texture) return Fail(error);
      if (!doc.HasMember("sprites") || !doc["sprites"].IsArray())
        return Fail("atlas: no sprites array");
      std::vector<std::shared_ptr<Sprite>> sprites;
      for (auto& s : doc["sprites"].GetArray()) {
        if (!s.IsObject() || !s.HasMember("name") || !s["name"].IsString())
          return Fail("atlas: sprite without name");
        // Named by its own entry, not by the atlas's file name. One malformed sprite fails the
        // whole atlas, so a partial one is never returned.
        auto sprite = MakeSprite(s["name"].GetString(), s, texture, error);
        if (!sprite) return Fail(error);
        sprites.push_back(std::move(sprite));
      }
      return {std::make_shared<SpriteAtlas>(name, std::move(sprites)), {}};
    }
    case AssetType::BitmapFont: {
      auto f = DecodeBitmapFont(name, doc, textures, error);
      return {f, error};
    }
    case AssetType::Shader: {
      if (!doc.HasMember("name") || !doc["name"].IsString()) return Fail("shader: no name");
      // Two names are passed on: the asset's own, and the one the JSON declares, which may differ
      // from the file name.
      return {std::make_shared<Shader>(name, doc["name"].GetString()), {}};
    }
    case AssetType::Material: {
      // The shader and textures stay as strings and are not resolved here, so a material decodes
      // even when they are absent from the bundle. A property group that is missing or not an
      // object is skipped, while a bad value inside a group fails the material.
      MaterialData data;
      if (!doc.HasMember("shader") || !doc["shader"].IsString()) return Fail("material: no shader");
      data.shader = doc["shader"].GetString();
      if (doc.HasMember("floats") && doc["floats"].IsObject())
        for (auto& m : doc["floats"].GetObject()) {
          if (!m.value.IsNumber()) return Fail("material: float property is not a number");
          data.floats[m.name.GetString()] = m.value.GetFloat();
        }
      if (doc.HasMember("vectors") && doc["vectors"].IsObject())
        for (auto& m : doc["vectors"].GetObject()) {
          std::vector<float> v;
          if (!ReadFloats(m.value, v, 4))
            return Fail("material: vector property needs four numbers");
          data.vectors[m.name.GetString()] = v;
        }
      if (doc.HasMember("textures") && doc["textures"].IsObject())
        for (auto& m : doc["textures"].GetObject()) {
          if (!m.value.IsString()) return Fail("material: texture property is not a path");
          data.textures[m.name.GetString()] = m.value.GetString();
        }
      return {std::make_shared<Material>(name, std::move(data)), {}};
    }
    default:
      return Fail("unknown asset type");
  }
}

}  // namespace kiln
