/*
 * Checks a mesh's index list and builds the unit quad.
 */
#include "kiln/render/mesh.h"

namespace kiln {

bool Mesh::IsValid() const {
  // An empty list passes, so DrawMeshes tests for that separately.
  if (triangles.size() % 3 != 0) return false;
  for (int i : triangles)
    if (i < 0 || static_cast<size_t>(i) >= vertices.size()) return false;
  return true;
}

std::shared_ptr<Mesh> Mesh::Quad() {
  auto m = std::make_shared<Mesh>();
  m->vertices = {{-.5f, -.5f, 0}, {-.5f, .5f, 0}, {.5f, .5f, 0}, {.5f, -.5f, 0}};
  m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // Both triangles share the 0-2 diagonal.
  m->triangles = {0, 1, 2, 2, 3, 0};
  return m;
}

}  // namespace kiln
