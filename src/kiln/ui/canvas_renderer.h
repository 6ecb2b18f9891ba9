#pragma once
// Draws the UI through the renderer. Each frame it takes every enabled canvas that sorts on
// its own (root canvases and nested ones with overrideSorting) in render order (ties in
// creation order), walks its active objects depth first and turns each enabled graphic into
// quads: images and raw images from graphic_mesh.h, texts from the text generator with
// glyphs of a FreeType atlas (texts without a font use the default font). Consecutive quads
// of the same material, texture and clip go to the GPU as one draw call. Overlay canvases
// draw on the screen after every camera; camera canvases into their camera's target.
// RectMask2D clips what is below it to its rectangle (scissor), Mask to its graphic's shape
// (stencil). When the glyph atlas overflows while a pass builds its quads, the atlas keeps only
// that pass's glyphs and the pass is built again, so changing texts keep drawing in a bounded
// atlas. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "kiln/render/draw_batch.h"
#include "kiln/render/glyph_atlas.h"
#include "kiln/render/renderer.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text_draw_cache.h"

namespace kiln {

class Canvas;
class Font;
class Graphic;
class Image;
class RawImage;
class Text;
class TextGenerator;
class Transform;
struct UIVertex;

class CanvasRenderer final : public RenderPass {
 public:
  // Registers with the renderer until it goes. `atlasSize`: the glyph atlas's side in pixels.
  CanvasRenderer(Renderer& renderer, std::shared_ptr<Font> defaultFont, int atlasSize = 2048);
  ~CanvasRenderer() override;
  CanvasRenderer(const CanvasRenderer&) = delete;
  CanvasRenderer& operator=(const CanvasRenderer&) = delete;

  void DrawCamera(Renderer& renderer, Camera& camera, const RenderTarget& target) override;
  void DrawOverlay(Renderer& renderer, const RenderTarget& target) override;

  // Off: every graphic is drawn with its own draw call (to compare against).
  void SetBatching(bool on) { batching_ = on; }
  // Builds the quads of the canvases a camera (null: the overlay) draws, without drawing.
  void Collect(Camera* camera);
  // Quads and runs of the last Collect.
  int quadCount() const { return static_cast<int>(vertices_.size() / 4); }
  int runCount() const { return static_cast<int>(runs_.size()); }
  GlyphAtlas& atlas() { return atlas_; }

 private:
  struct Run {
    DrawState state;
    size_t first = 0, count = 0;  // vertices
  };
  struct Walk {
    Camera* camera = nullptr;
    bool clip = false;
    Rect clipRect;
    int stencil = 0;  // stencil masks above
  };
  void Draw(Camera* camera, const RenderTarget& target, const Matrix4x4& viewProjection);
  void CollectOnce(Camera* camera);
  void Submit(const RenderTarget& target, const Matrix4x4& viewProjection);
  // `parent`: the world matrix of the node's parent.
  void WalkGroup(Canvas& group, Transform* node, const Matrix4x4& parent, Walk walk);
  // `kind` says which graphic it is; `modified`: an enabled mesh modifier is on its object.
  void AddGraphic(Graphic& graphic, RectTransform::GraphicKind kind, bool modified,
                  const Matrix4x4& world, const Walk& walk, StencilOp stencil = StencilOp::Keep,
                  bool colorWrite = true);
  void AddImage(const Image& image, const Matrix4x4& m, DrawState state, Color color);
  void AddRawImage(const RawImage& image, const Matrix4x4& m, DrawState state, Color color);
  void AddText(const Text& text, bool modified, const Matrix4x4& m, DrawState state, Color color);
  // The glyph pictures of a text, from its cache while that is valid (its glyphs then count as
  // used in this pass), else laid out and looked up again; null when it draws nothing.
  const std::vector<GlyphPicture>* TextPictures(const Text& text, DrawState& state);
  // The pictures of a layout; `slots` gets the atlas slot of each atlas glyph.
  void GlyphPictures(const TextGenerator& layout, const Font& font, int size,
                     std::vector<GlyphPicture>& out, std::vector<std::uint32_t>& slots);
  // The object's components by kind, indexed again when its components changed.
  static const RectTransform::DrawComponents& Components(const RectTransform& rt);
  // The pictures as the mesh modifiers' stream: 6 vertices each, in the text's colour.
  static void GlyphStream(const std::vector<GlyphPicture>& pictures, Color color,
                          std::vector<UIVertex>& stream);
  void Push(const DrawState& state, const DrawVertex (&corners)[4]);
  void EndElement() { elementEnded_ = true; }

  Renderer& renderer_;
  std::shared_ptr<Font> defaultFont_;
  GlyphAtlas atlas_;
  bool batching_ = true;
  bool elementEnded_ = false;
  bool atlasFullLogged_ = false;
  std::vector<DrawVertex> vertices_;
  std::vector<Run> runs_;
  // Every canvas of the engine in creation order, gathered again when components come or go.
  std::vector<Canvas*> canvases_;
  std::uint64_t canvasesStamp_ = 0;
  bool canvasesKnown_ = false;
  std::vector<Canvas*> groups_;  // this pass's, reused
};

}  // namespace kiln
