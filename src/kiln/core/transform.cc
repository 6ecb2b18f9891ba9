/*
 * Keeps the transform tree and converts between local and world space. Only local position,
 * rotation and scale are stored; world values are worked out on each call by recursing up the
 * parents, and world setters convert back through the parent. A transform is listed either in its
 * parent's children or, without a parent, among its scene's roots, and SetParent moves it between
 * those lists.
 */
#include "kiln/core/transform.h"

#include <algorithm>

#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "kiln/core/scene.h"

namespace kiln {

namespace {
// An axis scaled to 0 cannot be inverted; answering 0 keeps infinities and NaN out of the local
// values.
float SafeDiv(float a, float b) {
  return b == 0 ? 0 : a / b;
}
}  // namespace

// Leaves the transform in neither list, so the caller must attach it again.
void Transform::Unlink() {
  if (parent_) {
    parent_->MarkChanged();
    std::erase(parent_->children_, this);
    parent_ = nullptr;
  } else if (Scene* s = gameObject()->scene()) {
    s->RemoveRoot(gameObject());
  }
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && (parent == this || parent->IsChildOf(this))) {
    engine().log().Error("SetParent refused: \"" + parent->name() + "\" is inside \"" + name() +
                         "\"");
    return;
  }
  // World values derive from parent_, so they are read before Unlink clears it.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  Unlink();
  parent_ = parent;
  GameObject* g = gameObject();
  if (parent) {
    parent->children_.push_back(this);
    if (parent->gameObject()->scene() != g->scene())
      g->SetSceneRecursive(parent->gameObject()->scene());
  } else if (Scene* s = g->scene()) {
    s->AddRoot(g);
  }
  // Needs the new parent_ in place, since the setters convert through it. A world scale of 2 under
  // a parent scale of 4 gives a local 0.5. Without this step the local values stay and the object
  // moves in the world.
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
    localScale_ = {SafeDiv(ws.x, ps.x), SafeDiv(ws.y, ps.y), SafeDiv(ws.z, ps.z)};
  }
  MarkChanged();
  g->RefreshHierarchy();
  OnParentChanged();
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

int Transform::GetSiblingIndex() const {
  const std::vector<Transform*>* list = parent_ ? &parent_->children_ : nullptr;
  if (list) {
    auto it = std::find(list->begin(), list->end(), this);
    return static_cast<int>(it - list->begin());
  }
  if (Scene* s = gameObject()->scene()) {
    auto& roots = s->GetRootGameObjects();
    auto it = std::find(roots.begin(), roots.end(), gameObject());
    return static_cast<int>(it - roots.begin());
  }
  return 0;
}

namespace {
template <class T>
void MoveTo(std::vector<T>& list, T item, int index) {
  // The index counts after removal: in A, B, C, moving A to 1 gives B, A, C. Negative values mean
  // first, too large ones last.
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return;
  list.erase(it);
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, item);
}
}  // namespace

void Transform::SetSiblingIndex(int index) {
  if (parent_) {
    MoveTo(parent_->children_, this, index);
    parent_->MarkChanged();  // the order of its children is part of the parent's subtree
  } else if (Scene* s = gameObject()->scene()) {
    MoveTo(s->roots_, gameObject(), index);
  }
}

// A transform counts as its own child here; a null ancestor gives false.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

// Matches one path part per level, direct children only. For "a/b", if the first child named "a"
// has no "b", the next "a" is tried. A trailing slash is ignored, so "a/" finds "a".
Transform* Transform::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  auto slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  for (Transform* child : children_) {
    if (child->name() != head) continue;
    if (rest.empty()) return child;
    if (Transform* found = child->Find(rest)) return found;
  }
  return nullptr;
}

void Transform::DetachChildren() {
  // SetParent erases from children_, so the loop walks a copy.
  auto children = children_;
  for (Transform* c : children) c->SetParent(nullptr, true);
}

Vector3 Transform::position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  MarkChanged();
}

Quaternion Transform::rotation() const {
  return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void Transform::SetRotation(Quaternion q) {
  localRotation_ =
      (parent_ ? Quaternion::Inverse(parent_->rotation()) * q.normalized() : q.normalized())
          .normalized();
  MarkChanged();
}

// Multiplies scales axis by axis and leaves rotation out, so it is approximate when a rotated
// child sits under an unevenly scaled parent.
Vector3 Transform::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  // Undo each level exactly (translate, rotate, scale) instead of inverting a product.
  Vector3 q = parent_ ? parent_->InverseTransformPoint(p) : p;
  // With local position 1, scale 2 and no rotation, 5 on an axis becomes (5 - 1) / 2 = 2.
  Vector3 v = Quaternion::Inverse(localRotation_) * (q - localPosition_);
  return {SafeDiv(v.x, localScale_.x), SafeDiv(v.y, localScale_.y), SafeDiv(v.z, localScale_.z)};
}

void Transform::Translate(Vector3 delta, bool relativeToSelf) {
  SetPosition(position() + (relativeToSelf ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vector3 eulerDegrees, bool relativeToSelf) {
  Quaternion r = Quaternion::Euler(eulerDegrees);
  // Multiplying on the right turns about the transform's own axes, on the left about the world's.
  if (relativeToSelf)
    SetLocalRotation(localRotation_ * r);
  else
    SetRotation(r * rotation());
}

void Transform::LookAt(Vector3 worldTarget, Vector3 worldUp) {
  Vector3 d = worldTarget - position();
  // A target at the transform's own position gives no direction, so the rotation is kept.
  if (d.sqrMagnitude() > 0) SetRotation(Quaternion::LookRotation(d, worldUp));
}

}  // namespace kiln
