// Writes the bundle fuzzer's seed corpus: one small bundle per kind of entry, so the fuzzer
// starts from inputs that already reach each decoder.
// Usage: make_seeds OUT_DIR

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kiln/bundle/bundle_format.h"
#include "test_media.h"

namespace {

bool Write(const std::string& dir, const char* name, const kiln::BundleWriter& w) {
  if (auto e = w.WriteFile(dir + "/" + name)) {
    std::fprintf(stderr, "%s: %s\n", name, e->c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using kiln::AssetType;
  bool ok = Write(dir, "empty.kiln3d", kiln::BundleWriter{});

  kiln::BundleWriter text;
  text.Add("Assets/Lua/main.lua", AssetType::TextAsset, "print('hi')\n");
  text.Add("Assets/Shaders/Gray.shader", AssetType::Shader, R"({"name": "Custom/UIGray"})");
  text.Add("Assets/Materials/Gray.mat", AssetType::Material,
           R"({"shader": "Custom/UIGray", "floats": {"_Amount": 0.5},)"
           R"( "vectors": {"_Tint": [1, 0.5, 0.25, 1]}, "textures": {"_MainTex": "icon.png"}})");
  text.Add("Assets/Prefabs/Panel.prefab", AssetType::Prefab,
           R"({"name": "Panel", "components": [{"type": "Transform"}], "children": []})");
  text.Add("Assets/Scenes/Login.unity", AssetType::Scene, R"({"objects": []})");
  ok &= Write(dir, "text.kiln3d", text);

  kiln::BundleWriter png;
  png.Add("Assets/UI/icon.png", AssetType::Texture2D, kiln::testing::MakePng(4, 3));
  png.Add("Assets/UI/icon_sprite.asset", AssetType::Sprite,
          R"({"texture": "Assets/UI/icon.png", "rect": [0, 0, 2, 2], "pivot": [0.5, 0]})");
  png.Add("Assets/UI/atlas.spriteatlas", AssetType::SpriteAtlas,
          R"({"texture": "icon", "sprites": [{"name": "a", "rect": [0, 0, 1, 1]},)"
          R"( {"name": "b", "pivot": [0, 1]}]})");
  ok &= Write(dir, "png.kiln3d", png);

  kiln::BundleWriter jpeg;
  jpeg.Add("Assets/UI/photo.jpg", AssetType::Texture2D, kiln::testing::MakeJpeg(8, 8, 200, 80, 10));
  ok &= Write(dir, "jpeg.kiln3d", jpeg);

  kiln::BundleWriter ogg;
  ogg.Add("Assets/Audio/click.ogg", AssetType::AudioClip, kiln::testing::MakeOgg(1, 8000, 256));
  ok &= Write(dir, "ogg.kiln3d", ogg);

  // A whole face is hundreds of kilobytes; its first kilobytes (the table directory and the
  // head tables) are what the parser meets first.
  std::ifstream font(kiln::testing::kTestFont, std::ios::binary);
  std::vector<std::uint8_t> face((std::istreambuf_iterator<char>(font)), {});
  if (face.size() > 4096) face.resize(4096);
  kiln::BundleWriter fonts;
  fonts.Add("Assets/Fonts/ui.ttf", AssetType::Font, std::move(face));
  ok &= Write(dir, "font.kiln3d", fonts);
  return ok ? 0 : 1;
}
