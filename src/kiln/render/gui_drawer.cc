/*
 * Feeds the GUI's finished draw lists to the shared batch as clipped, textured triangles. Draw
 * brings the atlas texture up to date, then walks the commands in list order, rebuilding two
 * scratch vectors for each one and handing them over with a scissor rectangle. Positions and clip
 * rectangles are both flipped vertically on the way, so a change to one flip needs the same change
 * to the other.
 */
#include "kiln/render/gui_drawer.h"

#include <imgui.h>

#include <algorithm>

#include "kiln/core/gui.h"
#include "kiln/render/camera.h"
#include "kiln/render/gl.h"
#include "kiln/render/renderer.h"
#include "kiln/render/texture_cache.h"

namespace kiln {

void GuiDrawer::UploadAtlas(const Gui& gui) {
  if (atlas_ && atlasVersion_ == gui.fontAtlasVersion()) return;
  const std::uint8_t* rgba = nullptr;
  int width = 0, height = 0;
  gui.FontAtlas(rgba, width, height);
  // Without pixels the version stays unrecorded, so the next draw tries again.
  if (!rgba) return;
  if (!atlas_) atlas_ = gl::NewTexture();
  glBindTexture(GL_TEXTURE_2D, atlas_.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  SetTextureSampling();
  atlasVersion_ = gui.fontAtlasVersion();
}

void GuiDrawer::Draw(DrawBatch& batch, const Gui& gui, const RenderTarget& screen) {
  const ImDrawData* data = gui.drawData();
  if (!data || data->TotalVtxCount == 0) return;
  UploadAtlas(gui);
  if (!atlas_) return;
  // The pass counts from the top-left corner, the target from the bottom-left one.
  const float h = static_cast<float>(screen.height);
  // Anything the caller left queued goes out before the projection changes.
  batch.Flush();
  batch.Begin(math::Orthographic(0, static_cast<float>(screen.width), 0, h, -1000, 1000));
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const ImVec4& c = cmd.ClipRect;
      const float x1 = std::max(0.0f, c.x), y1 = std::max(0.0f, c.y);
      const float x2 = std::min(static_cast<float>(screen.width), c.z), y2 = std::min(h, c.w);
      // A rectangle wholly off the screen ends up empty or inverted after clamping, and is dropped
      // here.
      if (x2 <= x1 || y2 <= y1) continue;
      vertices_.clear();
      indices_.clear();
      // Only the vertices this command uses, renumbered from zero.
      unsigned int lowest = ~0u, highest = 0;
      // With VtxOffset 100 and indices 10, 11, 12 the range is 110 to 112: three vertices are
      // copied and the indices become 0, 1, 2.
      for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
        const unsigned int v = cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
      for (unsigned int v = lowest; v <= highest; ++v) {
        const ImDrawVert& src = list->VtxBuffer[static_cast<int>(v)];
        DrawVertex out;
        out.x = src.pos.x;
        out.y = h - src.pos.y;
        out.u = src.uv.x;
        out.v = src.uv.y;
        out.r = static_cast<std::uint8_t>(src.col >> IM_COL32_R_SHIFT);
        out.g = static_cast<std::uint8_t>(src.col >> IM_COL32_G_SHIFT);
        out.b = static_cast<std::uint8_t>(src.col >> IM_COL32_B_SHIFT);
        out.a = static_cast<std::uint8_t>(src.col >> IM_COL32_A_SHIFT);
        vertices_.push_back(out);
      }
      for (unsigned int i = 0; i < cmd.ElemCount; ++i)
        indices_.push_back(cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i] - lowest);
      DrawState state;
      state.texture = atlas_.get();
      state.clip = true;
      // For h = 600, y1 = 100 and y2 = 150 the scissor starts at 450 and is 50 high.
      state.clipRect = {x1, h - y2, x2 - x1, y2 - y1};
      batch.AddTriangles(state, vertices_, indices_);
    }
  }
  batch.Flush();
}

}  // namespace kiln
