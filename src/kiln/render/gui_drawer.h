#pragma once
// Draws the engine's GUI pass (Dear ImGui's triangles) over the screen with the renderer's
// batch: one texture, the font atlas, uploaded again whenever the pass rebuilds it, and each
// command's clip rectangle as a scissor. Needs the renderer's context current; main thread
// only.

#include <cstdint>
#include <vector>

#include "kiln/render/draw_batch.h"
#include "kiln/render/gl_objects.h"

namespace kiln {

class Gui;
struct RenderTarget;

class GuiDrawer {
 public:
  void Draw(DrawBatch& batch, const Gui& gui, const RenderTarget& screen);

 private:
  void UploadAtlas(const Gui& gui);

  gl::Texture atlas_;
  int atlasVersion_ = -1;
  std::vector<DrawVertex> vertices_;
  std::vector<std::uint32_t> indices_;
};

}  // namespace kiln
