#pragma once
// A texture that cameras draw into: a size and whether it has a depth buffer. The renderer
// makes its framebuffer on first use and releases it when the render texture goes. Temporary
// ones come from the renderer's pool (`Renderer::GetTemporary` / `ReleaseTemporary`).
// Main thread only.

#include "kiln/core/weak.h"

namespace kiln {

class RenderTexture : public Object {
 public:
  RenderTexture(int width, int height, bool depth = true)
      : width_(width), height_(height), depth_(depth) {}
  int width() const { return width_; }
  int height() const { return height_; }
  bool hasDepth() const { return depth_; }

 private:
  int width_, height_;
  bool depth_;
};

}  // namespace kiln
