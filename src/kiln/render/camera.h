#pragma once
// A view into the scene: orthographic (`orthographicSize` is half the view's height in world
// units) or perspective (`fieldOfView`, vertical, in degrees), drawn into its `targetTexture`
// or the screen. Cameras draw in `depth` order (lower first); each clears its target as its
// `clearFlags` say and draws the renderers whose layer is in its `cullingMask`. The camera
// looks along its transform's forward axis (+z). `Camera::main` is the first enabled camera
// tagged "MainCamera". Main thread only.

#include <memory>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/render/render_texture.h"

namespace kiln {

class Engine;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

class Camera : public Component {
 public:
  static Camera* main(const Engine& engine);
  // Enabled cameras on active objects, in drawing order (depth, then creation).
  static std::vector<Camera*> allCameras(const Engine& engine);

  bool orthographic() const { return orthographic_; }
  void SetOrthographic(bool on) { orthographic_ = on; }
  float orthographicSize() const { return orthographicSize_; }
  void SetOrthographicSize(float s) { orthographicSize_ = s; }
  float fieldOfView() const { return fieldOfView_; }
  void SetFieldOfView(float degrees) { fieldOfView_ = degrees; }
  float nearClipPlane() const { return near_; }
  void SetNearClipPlane(float d) { near_ = d; }
  float farClipPlane() const { return far_; }
  void SetFarClipPlane(float d) { far_ = d; }
  float depth() const { return depth_; }
  void SetDepth(float d) { depth_ = d; }
  int cullingMask() const { return cullingMask_; }
  void SetCullingMask(int mask) { cullingMask_ = mask; }
  CameraClearFlags clearFlags() const { return clearFlags_; }
  void SetClearFlags(CameraClearFlags f) { clearFlags_ = f; }
  Color backgroundColor() const { return background_; }
  void SetBackgroundColor(Color c) { background_ = c; }
  const std::shared_ptr<RenderTexture>& targetTexture() const { return target_; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> t) { target_ = std::move(t); }

  // The target's size in pixels (the screen's without a target texture).
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  bool Sees(int layer) const { return layer >= 0 && layer < 32 && (cullingMask_ >> layer) & 1; }

  // OpenGL conventions: the view looks down -z, clip space is -1..1.
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;
  // Screen points are pixels of the target from its lower-left corner; z is the distance in
  // front of the camera in world units.
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  // The ray from the camera through a screen point: its origin and unit direction.
  void ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const;

 private:
  bool orthographic_ = false;
  float orthographicSize_ = 5;
  float fieldOfView_ = 60;
  float near_ = 0.3f, far_ = 1000;
  float depth_ = 0;
  int cullingMask_ = -1;
  CameraClearFlags clearFlags_ = CameraClearFlags::Skybox;
  Color background_{0.19f, 0.30f, 0.47f, 0};
  std::shared_ptr<RenderTexture> target_;
};

namespace math {
Matrix4x4 Orthographic(float left, float right, float bottom, float top, float near, float far);
Matrix4x4 Perspective(float fovYDegrees, float aspect, float near, float far);
}  // namespace math

}  // namespace kiln
