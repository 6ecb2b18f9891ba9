/*
 * Turns a camera's transform and lens settings into view and projection matrices, and maps points
 * between world and screen with them. WorldToScreenPoint applies view, then projection, then
 * scales to pixels; ScreenPointToRay runs the inverse of that product, and ScreenToWorldPoint
 * builds on its ray. Matrices are computed afresh on each call, so nothing needs refreshing after
 * a change.
 */
#include "kiln/render/camera.h"

#include <algorithm>
#include <cmath>

#include "kiln/core/engine.h"

namespace kiln {

namespace math {

Matrix4x4 Orthographic(float l, float r, float b, float t, float n, float f) {
  Matrix4x4 m;
  m(0, 0) = 2 / (r - l);
  m(1, 1) = 2 / (t - b);
  m(2, 2) = -2 / (f - n);
  m(0, 3) = -(r + l) / (r - l);
  m(1, 3) = -(t + b) / (t - b);
  m(2, 3) = -(f + n) / (f - n);
  return m;
}

// The -1 in the bottom row makes w the distance in front of the camera. With n = 1 and f = 3, view
// z = -1 gives -1 and z = -3 gives 1.
Matrix4x4 Perspective(float fovY, float aspect, float n, float f) {
  const float c = 1 / std::tan(fovY * kDeg2Rad / 2);
  Matrix4x4 m;
  m(0, 0) = c / aspect;
  m(1, 1) = c;
  m(2, 2) = (f + n) / (n - f);
  m(2, 3) = 2 * f * n / (n - f);
  m(3, 2) = -1;
  m(3, 3) = 0;
  return m;
}

}  // namespace math

Camera* Camera::main(const Engine& engine) {
  for (GameObject* go : engine.FindGameObjectsWithTag("MainCamera"))
    for (Camera* c : go->GetComponents<Camera>())
      if (c->isActiveAndEnabled()) return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras(const Engine& engine) {
  std::vector<Camera*> cameras;
  for (Camera* c : engine.FindObjectsOfType<Camera>())
    if (c->isActiveAndEnabled()) cameras.push_back(c);
  // A stable sort keeps cameras of equal depth in the order the engine returned them.
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth() < b->depth(); });
  return cameras;
}

int Camera::pixelWidth() const {
  return target_ ? target_->width() : engine().screen().width;
}

int Camera::pixelHeight() const {
  return target_ ? target_->height() : engine().screen().height;
}

float Camera::aspect() const {
  const int h = pixelHeight();
  return h > 0 ? float(pixelWidth()) / float(h) : 1.f;
}

// The camera's forward is +z but the projections look down -z, hence the flip after the inverse.
Matrix4x4 Camera::worldToCameraMatrix() const {
  Matrix4x4 flip;
  flip(2, 2) = -1;
  return flip * transform()->localToWorldMatrix().inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (orthographic_) {
    // The size is half the visible height: size 5 at aspect 2 shows 20 by 10 units.
    const float h = orthographicSize_, w = orthographicSize_ * aspect();
    return math::Orthographic(-w, w, -h, h, near_, far_);
  }
  return math::Perspective(fieldOfView_, aspect(), near_, far_);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
  const Vector3 ndc = projectionMatrix().MultiplyPoint(view);
  return {(ndc.x + 1) / 2 * float(pixelWidth()), (ndc.y + 1) / 2 * float(pixelHeight()), -view.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  Vector3 origin, direction;
  ScreenPointToRay({screen.x, screen.y}, origin, direction);
  // The point `screen.z` in front of the camera along its forward axis.
  const Vector3 forward = transform()->forward();
  // The orthographic ray starts on the near plane, so that distance is already covered.
  if (orthographic_) return origin + forward * (screen.z - near_);
  // Depth runs along forward, not along the ray: at a cosine of 0.5, depth 10 needs 20 units of
  // ray.
  const float along = Vector3::Dot(direction, forward);
  return transform()->position() + direction * (along > 1e-6f ? screen.z / along : 0.f);
}

void Camera::ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const {
  // Pixels map to -1..1, so 600 of 800 gives 0.5; the floor of 1 prevents division by zero.
  const float x = screen.x / float(std::max(1, pixelWidth())) * 2 - 1;
  const float y = screen.y / float(std::max(1, pixelHeight())) * 2 - 1;
  const Matrix4x4 inverse = (projectionMatrix() * worldToCameraMatrix()).inverse();
  const Vector3 nearPoint = inverse.MultiplyPoint({x, y, -1});
  const Vector3 farPoint = inverse.MultiplyPoint({x, y, 1});
  origin = nearPoint;
  direction = (farPoint - nearPoint).normalized();
}

}  // namespace kiln
