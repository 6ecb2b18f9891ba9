#pragma once
// Object trees of prefab and scene assets (docs/bundle-format.md, "Object trees"): parsing the
// JSON into nodes, instantiating a prefab under a parent, and serving a scene asset as a scene
// source so that SceneManager::LoadScene / LoadSceneAsync build it by name.
//
// Instantiation runs under the engine's lifecycle hold: every object, component and field
// value of the tree exists before the first Awake/OnEnable runs. Unknown component types and
// fields that do not fit are logged as warnings and skipped; a tree that does not parse
// instantiates nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/bundle/assets.h"
#include "kiln/bundle/component_registry.h"
#include "kiln/core/engine.h"

namespace kiln {

struct TreeComponent {
  std::string type;
  std::vector<std::pair<std::string, FieldValue>> fields;
};

struct TreeNode {
  std::string name = "GameObject";
  bool active = true;
  int layer = 0;
  std::string layerName;  // set when the tree names the layer; resolved at instantiation
  std::string tag = "Untagged";
  Vector3 position;
  Quaternion rotation;
  Vector3 scale = Vector3::one();
  std::vector<TreeComponent> components;
  std::vector<TreeNode> children;
};

// A prefab has one root; a scene any number.
struct ObjectTree {
  std::vector<TreeNode> roots;
};

// None with `error` set when the text is not a well-formed tree.
[[nodiscard]] std::optional<ObjectTree> ParseObjectTree(std::string_view json, std::string& error);

// Builds `node` and its subtree: roots into `scene` (or the active scene when null), or under
// `parent` with their local transform values. Answers the new root.
GameObject* InstantiateNode(Engine& engine, const ComponentRegistry& registry, const TreeNode& node,
                            Transform* parent, Scene* scene = nullptr);

// Instantiates a prefab asset under `parent` (null: a root of the active scene). Null, with
// the reason logged, when the asset is not a prefab or does not parse.
GameObject* Instantiate(Engine& engine, const ComponentRegistry& registry, const TreeAsset& prefab,
                        Transform* parent = nullptr);

// Registers `scene` as the scene source `sceneName`: loading that name builds the tree's
// roots into the new scene. The source keeps the asset and the registry alive.
void RegisterSceneAsset(Engine& engine, std::shared_ptr<const ComponentRegistry> registry,
                        std::string sceneName, std::shared_ptr<const TreeAsset> scene);

}  // namespace kiln
