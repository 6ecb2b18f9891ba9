/*
 * Casts a ray from a screen point onto a rectangle's plane, turns the hit into local space and
 * tests it against rect(), each step passing its failure up.
 */
#include "kiln/ui/rect_transform_utility.h"

#include <cmath>

#include "kiln/render/camera.h"
#include "kiln/ui/rect_transform.h"

namespace kiln::rect_transform_utility {

bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screen,
                                        const Camera* camera, Vector3& world) {
  // Without a camera, world units are pixels, so the ray starts at the pixel and runs along +z.
  Vector3 origin{screen.x, screen.y, 0}, direction{0, 0, 1};
  if (camera) camera->ScreenPointToRay(screen, origin, direction);
  const Vector3 normal = rect.forward();
  const float facing = Vector3::Dot(direction, normal);
  if (std::fabs(facing) < 1e-6f) return false;
  // t may be negative, so a plane behind the ray's origin still gives a point.
  const float t = Vector3::Dot(rect.position() - origin, normal) / facing;
  world = origin + direction * t;
  return true;
}

bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen,
                                        const Camera* camera, Vector2& local) {
  Vector3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screen, camera, world)) return false;
  const Vector3 p = rect.worldToLocalMatrix().MultiplyPoint3x4(world);
  local = {p.x, p.y};
  return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screen, const Camera* camera) {
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screen, camera, local)) return false;
  const Rect r = rect.rect();
  // Edges are inclusive, so a point on the border of two touching rectangles is in both.
  return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world) {
  if (!camera) return {world.x, world.y};
  const Vector3 s = camera->WorldToScreenPoint(world);
  return {s.x, s.y};
}

}  // namespace kiln::rect_transform_utility
