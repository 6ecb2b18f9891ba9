#include "hearth/util/manager_object.h"

#include <string>

#include "kiln/core/engine.h"

namespace hearth {

kiln::GameObject* FindOrCreateManagerObject(kiln::Engine& engine, std::string_view name) {
  // All loaded objects, not only active ones: a scene may carry its manager object switched
  // off, and a second object would split the managers between two.
  for (kiln::GameObject* g : engine.AllObjects())
    if (g->name() == name && !g->isDestroying()) return g;
  kiln::GameObject* created = engine.CreateGameObject(std::string(name));
  engine.DontDestroyOnLoad(created);
  return created;
}

}  // namespace hearth
