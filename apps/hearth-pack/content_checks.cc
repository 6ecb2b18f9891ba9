/*
 * Finds bad content before packing and returns the findings as lines of text, carrying on after a
 * failure so that one run can report many. CheckContent fills one component registry and hands it
 * down with the growing problem list. CheckAssets then reads each asset from its source file and
 * takes one of two paths: scripts go to the Lua compiler, and the listed media and tree types go
 * to the decoders. A prefab or scene that decodes is parsed again as an object tree, whose nodes
 * are walked recursively against the registry.
 */
#include "hearth-pack/content_checks.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "hearth/client/client_components.h"
#include "kiln/bundle/asset_decoders.h"
#include "kiln/bundle/assets.h"
#include "kiln/bundle/object_tree.h"

namespace hearth::pack {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, just as an empty file does, so callers see
// no separate read error.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Takes the path by value because it lowercases its own copy: "Main.LUA" matches, "main.lua.txt"
// does not.
bool EndsWithLua(std::string path) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path.ends_with(".lua");
}

// Compiles without running: the reason carries the source file and line.
std::optional<std::string> CompileLua(const ContentAsset& asset,
                                      const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
  if (!L) return std::string("no memory for a Lua machine");
  // The leading "@" tells Lua that the chunk name is a file name, which makes its messages start
  // with "path:line:".
  const std::string chunk = "@" + asset.source.generic_string();
  // Mode "t" accepts source text and refuses precompiled chunks.
  if (luaL_loadbufferx(L.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                       chunk.c_str(), "t") == LUA_OK)
    return std::nullopt;
  // The message belongs to the Lua state, so it is copied into the returned string before L closes
  // that state.
  const char* message = lua_tostring(L.get(), -1);
  return std::string("does not compile: ") + (message ? message : "?");
}

// Every component entry of the tree names a type the client builds; the client would skip
// the others with a warning, leaving a window without its behaviour.
void CheckComponents(const kiln::ComponentRegistry& registry, const std::string& where,
                     const kiln::TreeNode& node, std::vector<std::string>& problems) {
  for (const kiln::TreeComponent& c : node.components)
    if (!IsClientComponentType(registry, c.type))
      problems.push_back(where + ": object \"" + node.name + "\": unknown component type \"" +
                         c.type + "\"");
  for (const kiln::TreeNode& child : node.children)
    CheckComponents(registry, where, child, problems);
}

void CheckTree(const kiln::ComponentRegistry& registry, const std::string& where,
               const kiln::Asset& asset, std::vector<std::string>& problems) {
  const auto* tree = dynamic_cast<const kiln::TreeAsset*>(&asset);
  if (!tree) return;
  std::string error;
  auto parsed = kiln::ParseObjectTree(tree->json(), error);
  if (!parsed) {
    problems.push_back(where + ": " + error);
    return;
  }
  for (const kiln::TreeNode& root : parsed->roots) CheckComponents(registry, where, root, problems);
}

void CheckAssets(const kiln::ComponentRegistry& registry, const std::string& owner,
                 const std::vector<ContentAsset>& assets, std::vector<std::string>& problems) {
  // Sprites, atlases and bitmap fonts name a picture of the same bundle.
  auto textures = [&assets](const std::string& path) -> std::shared_ptr<kiln::Texture2D> {
    // The search covers the assets of the same owner by exact path, and the first match wins.
    // Nothing is cached: a picture named by ten sprites is read and decoded ten times.
    for (const auto& a : assets)
      if (a.path == path) {
        std::string error;
        return kiln::DecodeImage(a.path, ReadBytes(a.source), error);
      }
    return nullptr;
  };
  for (const ContentAsset& a : assets) {
    const std::string where = owner + ": asset \"" + a.path + "\"";
    const auto bytes = ReadBytes(a.source);
    // Either name is enough, so a script packed as "main.txt" from "main.lua" is still compiled,
    // and then skips the decoders whatever its declared type.
    if (EndsWithLua(a.path) || EndsWithLua(a.source.string())) {
      if (auto e = CompileLua(a, bytes)) problems.push_back(where + ": " + *e);
      continue;
    }
    switch (a.type) {
      case kiln::AssetType::Texture2D:
      case kiln::AssetType::AudioClip:
      case kiln::AssetType::Font:
      case kiln::AssetType::Prefab:
      case kiln::AssetType::Scene:
      case kiln::AssetType::Sprite:
      case kiln::AssetType::SpriteAtlas:
      case kiln::AssetType::BitmapFont: {
        auto result = kiln::DecodeAsset(a.path, a.type, bytes, textures);
        if (!result.asset)
          problems.push_back(where + " (" + a.source.generic_string() +
                             ") does not decode: " + result.error);
        else if (a.type == kiln::AssetType::Prefab || a.type == kiln::AssetType::Scene)
          CheckTree(registry, where, *result.asset, problems);
        break;
      }
      // Types without a case above add no problem.
      default:
        break;
    }
  }
}

}  // namespace

std::vector<std::string> CheckContent(const ContentDescription& d) {
  std::vector<std::string> problems;
  kiln::ComponentRegistry registry;
  RegisterClientComponents(registry);
  for (const ContentBundle& b : d.bundles)
    CheckAssets(registry, "bundle \"" + b.name + "\"", b.assets, problems);
  if (d.extra)
    for (const auto& f : d.extra->files)
      CheckAssets(registry, "extra file \"" + f.name + "\"", f.assets, problems);
  return problems;
}

}  // namespace hearth::pack
