#pragma once
// Conversions between screen points (pixels from the lower-left corner) and UI rectangles.
// `camera` is the camera of the rectangle's canvas (Canvas::renderCamera): null for an
// overlay canvas, whose world space is the screen's pixels. A screen point maps to where the
// ray through it meets the rectangle's plane. Main thread only.

#include "kiln/core/math.h"

namespace kiln {

class Camera;
class RectTransform;

namespace rect_transform_utility {

// False when the ray runs parallel to the rectangle's plane.
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screen,
                                        const Camera* camera, Vector3& world);
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen,
                                        const Camera* camera, Vector2& local);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screen, const Camera* camera);
Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);

}  // namespace rect_transform_utility
}  // namespace kiln
