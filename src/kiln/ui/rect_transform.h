#pragma once
// The transform of a UI object: a rectangle placed relative to its parent's rectangle.
// Anchors (fractions of the parent's rect) say where the rectangle's reference area is; the
// pivot (a fraction of the rectangle) is the point that `anchoredPosition` places relative to
// the anchors' reference point, and `sizeDelta` is how much larger the rectangle is than the
// anchor area. The local position is derived from these, and every change re-lays out the
// descendants, so set `anchoredPosition` rather than the local position. Create with
// `engine.CreateGameObject<RectTransform>(name)`. Main thread only.

#include <array>
#include <typeinfo>
#include <vector>

#include "kiln/core/math.h"
#include "kiln/core/transform.h"

namespace kiln {

class Canvas;
class Graphic;
class Mask;
class RectMask2D;

class RectTransform : public Transform {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  Vector2 anchorMin() const { return anchorMin_; }
  void SetAnchorMin(Vector2 v);
  Vector2 anchorMax() const { return anchorMax_; }
  void SetAnchorMax(Vector2 v);
  Vector2 pivot() const { return pivot_; }
  void SetPivot(Vector2 v);
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vector2 v);
  Vector2 sizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vector2 v);
  // The lower-left and upper-right corners relative to the anchors' corners.
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void SetOffsetMin(Vector2 v);
  void SetOffsetMax(Vector2 v);
  // Sets the size along one axis while keeping the anchors (sizeDelta follows).
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // The rectangle in its own local space: the pivot is at (0, 0).
  Rect rect() const;
  // Corners in local / world space: bottom-left, top-left, top-right, bottom-right.
  std::array<Vector3, 4> GetLocalCorners() const;
  std::array<Vector3, 4> GetWorldCorners() const;

  // Moves the pivot to `p` (x, y in the parent's space); anchoredPosition follows.
  void SetLocalPosition(Vector3 p);

  // What the UI ray cast remembers of this subtree between queries (graphic_raycaster.cc):
  // the screen box holding every graphic below, and how many graphics that is, valid for the
  // change stamp, world matrix and parent size it was computed with.
  struct RaycastBounds {
    bool valid = false;
    bool bounded = false;  // false: something below is rotated; the box says nothing
    uint64_t stamp = 0;
    Matrix4x4 world;
    Vector2 parentSize;
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int graphics = 0;
  };
  RaycastBounds& raycastBounds() const { return raycastBounds_; }

  // The UI components of this object by kind, in component order, for the canvas renderer's
  // walk (enabled states are read there). Valid while `stamp` is the change stamp: adding or
  // removing a component advances it.
  enum class GraphicKind : unsigned char { Image, RawImage, Text, Other };
  struct DrawComponents {
    bool valid = false;
    uint64_t stamp = 0;
    std::vector<std::pair<Graphic*, GraphicKind>> graphics;
    std::vector<Canvas*> canvases;
    std::vector<RectMask2D*> rectMasks;
    std::vector<Mask*> masks;
    std::vector<Component*> meshModifiers;
  };
  DrawComponents& drawComponents() const { return drawComponents_; }

 protected:
  void OnParentChanged() override;

 private:
  // The parent's rect size and the anchor reference point in the parent's local space.
  Vector2 ParentSize() const;
  Vector2 AnchorReference() const;
  // Derives the local position from the layout values, then lays out the children.
  void Layout();

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchoredPosition_;
  Vector2 sizeDelta_{100, 100};
  Vector3 laidOut_;  // the local position the last layout produced
  mutable RaycastBounds raycastBounds_;
  mutable DrawComponents drawComponents_;
};

// The transform as a RectTransform, or null. An exact RectTransform is told by its type alone,
// which is much cheaper than a cast through the class hierarchy on the drawing paths.
inline RectTransform* AsRectTransform(Transform* t) {
  if (t && typeid(*t) == typeid(RectTransform)) return static_cast<RectTransform*>(t);
  return dynamic_cast<RectTransform*>(t);
}

}  // namespace kiln
