#pragma once
// Position, rotation and scale of a GameObject, relative to its parent, and the object tree.
// Every GameObject has exactly one Transform (its first component); it cannot be removed.
// World values are computed from the chain of parents on demand. Rotations are quaternions;
// Euler accessors use degrees. `lossyScale` is exact only without rotated non-uniform
// parents. Main thread only.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/math.h"

namespace kiln {

class Transform : public Component {
 public:
  // The tree.
  Transform* parent() const { return parent_; }
  // Re-parents (nullptr: to the scene root). With worldPositionStays the world position,
  // rotation and scale are kept; otherwise the local ones are. Refuses a cycle (logged).
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const { return static_cast<int>(children_.size()); }
  // Precondition: 0 <= index < childCount().
  Transform* GetChild(int index) const { return children_.at(index); }
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  bool IsChildOf(const Transform* ancestor) const;
  // Finds a descendant by a relative path "child/grandchild"; inactive objects included.
  Transform* Find(std::string_view path) const;
  void DetachChildren();

  // Local values.
  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    MarkChanged();
  }
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q) {
    localRotation_ = q.normalized();
    MarkChanged();
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) {
    localRotation_ = Quaternion::Euler(e);
    MarkChanged();
  }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) {
    localScale_ = s;
    MarkChanged();
  }

  // World values.
  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;
  void SetPositionAndRotation(Vector3 p, Quaternion q) {
    SetPosition(p);
    SetRotation(q);
  }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(Vector3 p) const;
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
  Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }
  Vector3 InverseTransformVector(Vector3 v) const { return worldToLocalMatrix().MultiplyVector(v); }

  void Translate(Vector3 delta, bool relativeToSelf = true);
  void Rotate(Vector3 eulerDegrees, bool relativeToSelf = true);
  void LookAt(Vector3 worldTarget, Vector3 worldUp = Vector3::up());

  // Grows whenever this transform or anything below it changes its local values, parent,
  // children, activity or components: a cache of something computed over the subtree (the UI
  // ray cast's bounds) is valid while the stamp it was computed at is. Never decreases.
  uint64_t changeStamp() const { return changeStamp_; }
  // Advances the stamps of this transform and its ancestors.
  void MarkChanged() {
    for (Transform* t = this; t; t = t->parent_) ++t->changeStamp_;
  }

  Transform() = default;

 protected:
  // Called on this transform after its parent changed (for layout-aware subclasses).
  virtual void OnParentChanged() {}

 private:
  friend class GameObject;
  friend class Engine;
  friend class SceneManager;
  void Unlink();

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  uint64_t changeStamp_ = 0;
};

}  // namespace kiln
