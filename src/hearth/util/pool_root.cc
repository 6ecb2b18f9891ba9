/*
 * Finds or creates named transforms under one shared base object, remembering them by weak
 * reference in per-runtime state. Get() first makes sure the base exists, adopting one already in
 * the scene along with its children or creating it, and then resolves the name. Because the
 * references are weak, a root destroyed elsewhere is noticed on the next Get() and made again.
 */
#include "hearth/util/pool_root.h"

#include <map>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

constexpr const char* kBaseName = "_PoolRootObj";

struct PoolRootState {
  kiln::Weak<kiln::Transform> m_RootObjBaseTran;
  std::map<std::string, kiln::Weak<kiln::Transform>> m_RootObjList;
};

kiln::Engine& EngineOf(Runtime& rt) {
  assert(rt.engine() && "PoolRoot needs a runtime on an engine");
  return *rt.engine();
}

}  // namespace

kiln::Transform* PoolRoot::Get(const std::string& rootName) {
  Runtime& rt = Runtime::Current();
  kiln::Engine& engine = EngineOf(rt);
  auto& state = rt.State<PoolRootState>();
  if (!state.m_RootObjBaseTran) {
    // The old entries belonged to the lost base, so they go before the children of the next one
    // are listed.
    state.m_RootObjList.clear();
    kiln::GameObject* base = nullptr;
    for (kiln::GameObject* o : engine.AllObjects())
      if (!o->transform()->parent() && o->name() == kBaseName && !o->isDestroying()) base = o;
    if (!base) {
      base = engine.CreateGameObject(kBaseName);
      base->SetActive(false);
      if (engine.application().isPlaying()) engine.DontDestroyOnLoad(base);
    } else {
      for (kiln::Transform* child : base->transform()->children())
        state.m_RootObjList[child->gameObject()->name()] = child;
    }
    state.m_RootObjBaseTran = base->transform();
  }
  // operator[] adds an empty slot for a new name, so an unknown name and a root that has since
  // died take the same creation path.
  auto& slot = state.m_RootObjList[rootName];
  if (!slot) {
    kiln::GameObject* root = engine.CreateGameObject(rootName);
    root->transform()->SetParent(state.m_RootObjBaseTran.get(), false);
    slot = root->transform();
  }
  return slot.get();
}

void PoolRoot::Destroy(const std::string& rootName) {
  Runtime& rt = Runtime::Current();
  auto& state = rt.State<PoolRootState>();
  auto it = state.m_RootObjList.find(rootName);
  if (it == state.m_RootObjList.end()) return;
  if (kiln::Transform* t = it->second.get()) EngineOf(rt).DestroyImmediate(t->gameObject());
  state.m_RootObjList.erase(it);
}

}  // namespace hearth
