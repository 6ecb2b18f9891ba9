#pragma once
// Sending one UI event to the objects that handle it. `Execute` runs the handler `H` on every
// active and enabled component of `target` that implements it; `ExecuteHierarchy` does so on
// the first object, from `target` up, that has one, and answers that object;
// `GetEventHandler` only finds it. A handler may destroy objects: components that went while
// the event ran are skipped. Main thread only.

#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/game_object.h"
#include "kiln/core/transform.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"

namespace kiln::execute_events {

template <class H>
bool CanHandle(const GameObject& go) {
  if (!go.activeInHierarchy()) return false;
  for (const auto& c : go.components())
    if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) return true;
  return false;
}

// `call(handler)` for each handler of `target`; answers whether there was one.
template <class H, class Fn>
bool Execute(GameObject* target, Fn&& call) {
  if (!target || !target->activeInHierarchy()) return false;
  std::vector<Weak<Component>> handlers;
  for (const auto& c : target->components())
    if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) handlers.emplace_back(c.get());
  for (const Weak<Component>& w : handlers)
    if (Component* c = w.get(); c && c->isActiveAndEnabled()) call(*dynamic_cast<H*>(c));
  return !handlers.empty();
}

template <class H>
GameObject* GetEventHandler(GameObject* target) {
  for (Transform* t = target ? target->transform() : nullptr; t; t = t->parent())
    if (CanHandle<H>(*t->gameObject())) return t->gameObject();
  return nullptr;
}

template <class H, class Fn>
GameObject* ExecuteHierarchy(GameObject* target, Fn&& call) {
  GameObject* handler = GetEventHandler<H>(target);
  if (handler) Execute<H>(handler, call);
  return handler;
}

}  // namespace kiln::execute_events
