#pragma once
// A child's world matrix from its parent's, for walks down a UI tree that would otherwise ask
// every node for its whole chain (Transform::localToWorldMatrix). Most UI objects are only
// moved, so that case skips the full product. Stateless.

#include "kiln/core/math.h"
#include "kiln/core/transform.h"

namespace kiln {

inline Matrix4x4 ChildWorldMatrix(const Matrix4x4& parent, const Transform& node) {
  const Vector3 t = node.localPosition();
  if (node.localRotation() == Quaternion::identity() && node.localScale() == Vector3::one()) {
    Matrix4x4 m = parent;
    for (int row = 0; row < 3; ++row)
      m(row, 3) += parent(row, 0) * t.x + parent(row, 1) * t.y + parent(row, 2) * t.z;
    return m;
  }
  return parent * Matrix4x4::TRS(t, node.localRotation(), node.localScale());
}

}  // namespace kiln
