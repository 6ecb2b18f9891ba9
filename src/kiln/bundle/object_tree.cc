/*
 * Turns JSON text into plain nodes, then turns those nodes into live game objects. The readers
 * signal a malformed tree by throwing Bad, which ParseObjectTree converts into an error string, so
 * building starts from a tree that has been read in full. InstantiateNode takes a lifecycle hold,
 * creates the root and hands it to Build, which recurses through the children and matches layer
 * names, component types and fields against the engine and the registry. Prefabs and scenes share
 * both halves and differ in where their roots end up.
 */
#include "kiln/bundle/object_tree.h"

#include <rapidjson/document.h>

#include "kiln/core/json_parse.h"

namespace kiln {
namespace {

using rapidjson::Value;

// Depth is 0 at a root, so levels 0 to 128 pass and 129 throws. The readers recurse once per
// level, so this also bounds their stack use.
constexpr int kMaxDepth = 128;

// Lets a reader deep in the recursion abandon the whole tree at once; ParseObjectTree catches it,
// so it does not reach callers.
struct Bad {
  std::string message;
};

// Copies a JSON value and everything below it. Null matches none of the branches and comes back as
// a default FieldValue.
FieldValue ToField(const Value& v, int depth) {
  if (depth > kMaxDepth) throw Bad{"field value nested too deeply"};
  FieldValue f;
  if (v.IsBool()) {
    f.kind = FieldValue::Kind::Bool;
    f.boolean = v.GetBool();
  } else if (v.IsNumber()) {
    f.kind = FieldValue::Kind::Number;
    f.number = v.GetDouble();
  } else if (v.IsString()) {
    f.kind = FieldValue::Kind::String;
    // Passing the length keeps a string with embedded zero characters whole.
    f.text.assign(v.GetString(), v.GetStringLength());
  } else if (v.IsArray()) {
    f.kind = FieldValue::Kind::Array;
    for (auto& e : v.GetArray()) f.items.push_back(ToField(e, depth + 1));
  } else if (v.IsObject()) {
    f.kind = FieldValue::Kind::Object;
    for (auto& m : v.GetObject())
      f.members.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                             ToField(m.value, depth + 1));
  }
  return f;
}

std::string Text(const Value& v, const char* what) {
  if (!v.IsString()) throw Bad{std::string(what) + " must be a string"};
  return {v.GetString(), v.GetStringLength()};
}

// Requires exactly `count` numbers, and `out` must have room for them. A throw can leave `out`
// partly written: [1, 2, "x"] sets two floats first.
void Floats(const Value& v, const char* what, float* out, size_t count) {
  if (!v.IsArray() || v.Size() != count) throw Bad{std::string(what) + " has the wrong size"};
  for (size_t i = 0; i < count; ++i) {
    if (!v[static_cast<rapidjson::SizeType>(i)].IsNumber())
      throw Bad{std::string(what) + " must hold numbers"};
    out[i] = v[static_cast<rapidjson::SizeType>(i)].GetFloat();
  }
}

// A key that is absent leaves the node's default in place, so a transform without a scale keeps
// one.
void ReadTransform(const Value& t, TreeNode& n) {
  if (!t.IsObject()) throw Bad{"transform must be an object"};
  float f[4];
  if (t.HasMember("position")) {
    Floats(t["position"], "transform.position", f, 3);
    n.position = {f[0], f[1], f[2]};
  }
  if (t.HasMember("rotation")) {
    const Value& r = t["rotation"];
    // Three numbers are Euler angles. Everything else goes to the four-number check, which also
    // rejects a non-array or a wrong length. The quaternion is normalized, so [0, 0, 0, 2] becomes
    // [0, 0, 0, 1].
    if (r.IsArray() && r.Size() == 3) {
      Floats(r, "transform.rotation", f, 3);
      n.rotation = Quaternion::Euler(f[0], f[1], f[2]);
    } else {
      Floats(r, "transform.rotation", f, 4);
      n.rotation = Quaternion(f[0], f[1], f[2], f[3]).normalized();
    }
  }
  if (t.HasMember("scale")) {
    Floats(t["scale"], "transform.scale", f, 3);
    n.scale = {f[0], f[1], f[2]};
  }
}

// Reads one object and then its children, depth first. Unknown keys are ignored, but a known key
// of the wrong type throws and so discards the whole tree, not just this node.
TreeNode ReadNode(const Value& v, int depth) {
  if (depth > kMaxDepth) throw Bad{"object tree nested too deeply"};
  if (!v.IsObject()) throw Bad{"an object must be a JSON object"};
  TreeNode n;
  if (v.HasMember("name")) n.name = Text(v["name"], "name");
  if (v.HasMember("active")) {
    if (!v["active"].IsBool()) throw Bad{"active must be true or false"};
    n.active = v["active"].GetBool();
  }
  if (v.HasMember("layer")) {
    const Value& l = v["layer"];
    // A number is range checked here, while a name is just stored, since parsing has no engine to
    // resolve it with. An empty name counts as none in Build, which then applies the default layer
    // 0.
    if (l.IsInt() && l.GetInt() >= 0 && l.GetInt() < Layers::kCount)
      n.layer = l.GetInt();
    else if (l.IsString())
      n.layerName = Text(l, "layer");
    else
      throw Bad{"layer must be 0-31 or a layer name"};
  }
  if (v.HasMember("tag")) n.tag = Text(v["tag"], "tag");
  if (v.HasMember("transform")) ReadTransform(v["transform"], n);
  if (v.HasMember("components")) {
    const Value& cs = v["components"];
    if (!cs.IsArray()) throw Bad{"components must be an array"};
    for (auto& c : cs.GetArray()) {
      if (!c.IsObject() || !c.HasMember("type")) throw Bad{"a component needs a type"};
      TreeComponent tc;
      tc.type = Text(c["type"], "component type");
      if (c.HasMember("fields")) {
        const Value& fs = c["fields"];
        if (!fs.IsObject()) throw Bad{"component fields must be an object"};
        // Pairs keep the document's order and duplicate keys, so Build applies a repeated field
        // twice and the later value goes last. Values continue the node's depth count: under a
        // node at depth 5 they start at 6.
        for (auto& m : fs.GetObject())
          tc.fields.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                                 ToField(m.value, depth + 1));
      }
      n.components.push_back(std::move(tc));
    }
  }
  if (v.HasMember("children")) {
    const Value& ch = v["children"];
    if (!ch.IsArray()) throw Bad{"children must be an array"};
    for (auto& c : ch.GetArray()) n.children.push_back(ReadNode(c, depth + 1));
  }
  return n;
}

// Applies `node` to `g`, which must already exist and have its parent, then creates the children.
// It relies on the hold taken by InstantiateNode; without it, components could wake before their
// fields are set.
void Build(Engine& engine, const ComponentRegistry& registry, const TreeNode& node, GameObject* g) {
  if (!node.layerName.empty()) {
    int l = engine.layers().NameToLayer(node.layerName);
    // An unknown name leaves `g` on the layer it already had.
    if (l < 0)
      engine.log().Warning("Object \"" + node.name + "\": unknown layer \"" + node.layerName +
                           "\"");
    else
      g->SetLayer(l);
  } else {
    g->SetLayer(node.layer);
  }
  g->SetTag(node.tag);
  Transform* t = g->transform();
  t->SetLocalPosition(node.position);
  t->SetLocalRotation(node.rotation);
  t->SetLocalScale(node.scale);
  for (const auto& c : node.components) {
    const ComponentRegistry::Type* type = registry.Find(c.type);
    if (!type) {
      engine.log().Warning("Object \"" + node.name + "\": unknown component type \"" + c.type +
                           "\"");
      continue;
    }
    Component* comp = type->factory(*g);
    // A factory may give null; the fields then have nothing to go to.
    if (!comp) continue;
    for (const auto& [field, value] : c.fields) {
      auto it = type->fields.find(field);
      if (it == type->fields.end()) {
        engine.log().Warning(c.type + " on \"" + node.name + "\": unknown field \"" + field + "\"");
        continue;
      }
      // The setter answers false for a value it does not take, and the remaining fields are still
      // applied.
      if (!it->second(*comp, value))
        engine.log().Warning(c.type + " on \"" + node.name + "\": field \"" + field +
                             "\" does not take that value");
    }
  }
  for (const auto& child : node.children) {
    GameObject* cg = engine.CreateGameObject(child.name);
    cg->transform()->SetParent(t, false);
    Build(engine, registry, child, cg);
  }
  // Still under the hold, so the components of an inactive object are not awoken when the hold
  // ends.
  if (!node.active) g->SetActive(false);
}

}  // namespace

// Accepts an object with a "roots" array or a bare node, which becomes the single root. An empty
// "roots" array is valid and gives a tree with no nodes.
std::optional<ObjectTree> ParseObjectTree(std::string_view json, std::string& error) {
  rapidjson::Document doc;
  if (auto e = ParseJson(json, doc)) {
    error = "object tree is not valid JSON: " + e->Text();
    return std::nullopt;
  }
  try {
    ObjectTree tree;
    if (doc.IsObject() && doc.HasMember("roots")) {
      const Value& roots = doc["roots"];
      if (!roots.IsArray()) throw Bad{"roots must be an array"};
      for (auto& r : roots.GetArray()) tree.roots.push_back(ReadNode(r, 0));
    } else {
      // A document that is not an object, such as a top-level array, also lands here and is
      // rejected by ReadNode.
      tree.roots.push_back(ReadNode(doc, 0));
    }
    return tree;
  } catch (const Bad& b) {
    error = b.message;
    return std::nullopt;
  }
}

GameObject* InstantiateNode(Engine& engine, const ComponentRegistry& registry, const TreeNode& node,
                            Transform* parent, Scene* scene) {
  // Held until this function returns, so the callbacks run once the whole subtree is built, or
  // later if an outer hold is open.
  auto hold = engine.HoldLifecycle();
  GameObject* g = scene ? scene->CreateGameObject(node.name) : engine.CreateGameObject(node.name);
  if (parent) g->transform()->SetParent(parent, false);
  Build(engine, registry, node, g);
  return g;
}

// Parses the JSON afresh on each call and checks everything before creating an object, so a
// failure leaves nothing behind.
GameObject* Instantiate(Engine& engine, const ComponentRegistry& registry, const TreeAsset& prefab,
                        Transform* parent) {
  if (prefab.assetType() != AssetType::Prefab) {
    engine.log().Error("Instantiate: \"" + prefab.name() + "\" is not a prefab");
    return nullptr;
  }
  std::string error;
  auto tree = ParseObjectTree(prefab.json(), error);
  if (!tree || tree->roots.size() != 1) {
    engine.log().Error("Instantiate: prefab \"" + prefab.name() +
                       "\": " + (tree ? std::string("a prefab has exactly one root") : error));
    return nullptr;
  }
  return InstantiateNode(engine, registry, tree->roots.front(), parent);
}

void RegisterSceneAsset(Engine& engine, std::shared_ptr<const ComponentRegistry> registry,
                        std::string sceneName, std::shared_ptr<const TreeAsset> scene) {
  Engine* e = &engine;
  // Copied before `sceneName` is moved away, because the callback needs it for its error message.
  std::string name = sceneName;
  engine.scenes().RegisterSceneSource(
      std::move(sceneName),
      [e, registry = std::move(registry), scene = std::move(scene), name](Scene& target) {
        std::string error;
        auto tree = ParseObjectTree(scene->json(), error);
        // On a parse error the target scene gets no objects from this asset.
        if (!tree) {
          e->log().Error("Scene \"" + name + "\": " + error);
          return;
        }
        for (const auto& root : tree->roots) InstantiateNode(*e, *registry, root, nullptr, &target);
      });
}

}  // namespace kiln
