/*
 * Builds an object's path by following the parent links up to the root, then joining the collected
 * names in reverse so the root comes first.
 */
#include <vector>

#include "hearth/util/utility.h"
#include "kiln/core/game_object.h"
#include "kiln/core/transform.h"

namespace hearth {

std::string Utility::GetGameObjectPath(const kiln::GameObject* go) {
  if (!go) return {};
  std::vector<const std::string*> names;
  for (const kiln::Transform* t = go->transform(); t; t = t->parent())
    names.push_back(&t->gameObject()->name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  return path;
}

}  // namespace hearth
