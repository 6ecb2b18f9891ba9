/*
 * Keeps an object's component list and its effective active state in step with the scene tree. A
 * change of the active flag first recomputes the flags of the subtree, and only then has the
 * engine deliver callbacks, object by object and component by component. Those callbacks may
 * destroy objects or components, so both passes walk weak snapshots instead of the live lists.
 */
#include "kiln/core/game_object.h"

#include "kiln/core/engine.h"
#include "kiln/core/scene.h"

namespace kiln {

GameObject::GameObject(Engine& engine, std::string name, std::unique_ptr<Transform> transform)
    : engine_(engine), name_(std::move(name)) {
  transform_ = transform.get();
  transform_->gameObject_ = this;
  transform_->isTransform_ = true;
  components_.push_back(std::move(transform));
}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(component));
  // Raised before Refresh, so a callback that checks a cached component list already finds it
  // stale.
  ++engine_.componentsStamp_;
  transform_->MarkChanged();
  engine_.Refresh(raw);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  transform_->MarkChanged();
  RefreshHierarchy();
}

void GameObject::RefreshHierarchy() {
  // Flags of the whole subtree first, so callbacks see a consistent tree; then callbacks in
  // pre-order.
  std::vector<Weak<GameObject>> changed;
  auto collect = [&](auto& self, GameObject& g) -> void {
    Transform* p = g.transform_->parent();
    bool now = g.activeSelf_ && (!p || p->gameObject()->activeInHierarchy_) && !g.dying_;
    // An unchanged result ends the descent, since the children's flags derive from this one:
    // toggling a child under an inactive parent delivers nothing.
    if (now == g.activeInHierarchy_) return;
    g.activeInHierarchy_ = now;
    changed.emplace_back(&g);
    for (Transform* child : g.transform_->children()) self(self, *child->gameObject());
  };
  collect(collect, *this);
  for (auto& w : changed)
    if (GameObject* g = w.get()) g->RefreshComponents();
}

void GameObject::RefreshComponents() {
  std::vector<Weak<Component>> snapshot;
  snapshot.reserve(components_.size());
  for (auto& c : components_) snapshot.emplace_back(c.get());
  for (auto& w : snapshot) {
    Component* c = w.get();
    if (!c) continue;
    if (!activeInHierarchy_) engine_.routines().StopOwner(c);
    engine_.Refresh(c);
  }
}

void GameObject::SetSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (Transform* child : transform_->children()) child->gameObject()->SetSceneRecursive(scene);
}

}  // namespace kiln
