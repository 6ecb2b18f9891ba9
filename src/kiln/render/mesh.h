#pragma once
// Triangle meshes and the components that draw them: a `MeshFilter` holds the mesh, a
// `MeshRenderer` on the same object draws it with its material (and property block) for every
// camera whose culling mask has the object's layer. Vertex colours default to white and
// texture coordinates to zero when a mesh has fewer of them than vertices. Main thread only.

#include <memory>
#include <vector>

#include "kiln/bundle/assets.h"
#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/render/material_property_block.h"

namespace kiln {

class Mesh {
 public:
  std::vector<Vector3> vertices;
  std::vector<Vector2> uv;
  std::vector<Color> colors;
  std::vector<int> triangles;  // three vertex indices per triangle
  // Whether every index names a vertex.
  [[nodiscard]] bool IsValid() const;
  // A unit quad in the xy plane centred on the origin, uv 0..1 (v up).
  static std::shared_ptr<Mesh> Quad();
};

class MeshFilter : public Component {
 public:
  const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
  void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }

 private:
  std::shared_ptr<Mesh> mesh_;
};

class MeshRenderer : public Component {
 public:
  // Null draws with "Unlit/Texture" and a white texture.
  const std::shared_ptr<Material>& material() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }
  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  const MaterialPropertyBlock& propertyBlock() const { return block_; }
  // Lower draws first among the renderers a camera sees.
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }

 private:
  std::shared_ptr<Material> material_;
  MaterialPropertyBlock block_;
  int sortingOrder_ = 0;
};

}  // namespace kiln
