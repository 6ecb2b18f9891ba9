#pragma once
// The root of a UI tree. A root canvas spans the engine's screen: when it wakes, its
// RectTransform gets the screen's size with its lower-left corner at (0, 0), so world corners
// below it are screen pixels. Canvases draw in `sortingOrder` order (higher on top); a nested
// canvas sorts on its own only with `overrideSorting`. A root canvas draws over everything on
// the screen (`ScreenSpaceOverlay`), or, in `ScreenSpaceCamera` mode with a `worldCamera`,
// into that camera's target after its meshes: it then stands `planeDistance` in front of the
// camera, scaled to fill its view (without a camera it draws as an overlay). Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace kiln {

class Camera;

class Canvas : public Component {
 public:
  enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera };

  RenderMode renderMode() const { return renderMode_; }
  void SetRenderMode(RenderMode m) { renderMode_ = m; }
  Camera* worldCamera() const;
  void SetWorldCamera(Camera* c);
  float planeDistance() const { return planeDistance_; }
  void SetPlaneDistance(float d) { planeDistance_ = d; }
  // The camera a root canvas draws through: null for an overlay (or a camera canvas without a
  // live camera). Nested canvases answer their root's.
  Camera* renderCamera() const;
  // Places a camera canvas in front of its camera, sized to the camera's target.
  void FitCamera();

  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  bool overrideSorting() const { return overrideSorting_; }
  void SetOverrideSorting(bool on) { overrideSorting_ = on; }
  // No enclosing canvas above it.
  bool isRootCanvas() const;
  // The outermost enclosing canvas (itself when root).
  Canvas* rootCanvas() const;
  // The order its content draws in: its own when root or overriding, else its parent's.
  int renderOrder() const;
  // Fits a root canvas to the screen again (after the screen size changed).
  void FitScreen();
  // Screen pixels per canvas unit (a CanvasScaler sets it): the root canvas is the screen's
  // (or camera target's) size divided by it and scaled up by it. Setting a new factor, or the
  // same one after the screen size changed, fits an overlay again.
  float scaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float f);

 protected:
  void Awake() override { FitScreen(); }

 private:
  Canvas* ParentCanvas() const;
  int sortingOrder_ = 0;
  bool overrideSorting_ = false;
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  Weak<Camera> worldCamera_;
  float planeDistance_ = 100;
  float scaleFactor_ = 1;
  int fittedWidth_ = -1, fittedHeight_ = -1;  // the screen of the last FitScreen
};

}  // namespace kiln
