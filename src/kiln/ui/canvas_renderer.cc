/*
 * Turns the UI tree into vertices and runs, then replays those as draw calls. Draw runs Collect
 * and then Submit: Collect fills vertices_ and runs_ by walking each canvas group, and Submit
 * uploads the glyph atlas and feeds the runs to the renderer's batch. Clip and stencil depth
 * travel down the walk in a Walk passed by value, so they hold for a subtree and not for its
 * siblings. Looking up glyphs can overflow the atlas, and the whole walk is then repeated, so it
 * must give the same result when run twice. Component lists, the canvas list and text pictures are
 * kept between passes, guarded by stamps or keys.
 */
#include "kiln/ui/canvas_renderer.h"

#include <algorithm>
#include <cmath>

#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/graphic_mesh.h"
#include "kiln/ui/image.h"
#include "kiln/ui/mask.h"
#include "kiln/ui/mesh_modifier.h"
#include "kiln/ui/rect_mask_2d.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text.h"
#include "kiln/ui/world_matrix.h"

namespace kiln {

namespace {

// Whether a canvas draws as a group of its own.
bool SortsAlone(const Canvas& c) {
  // CollectOnce starts a group for canvases that pass this test and WalkGroup stops at them. Both
  // must use the same test, or a nested canvas would be drawn twice or not at all.
  return c.isRootCanvas() || c.overrideSorting();
}

// `tint` carries the graphic's colour, already in bytes.
DrawVertex Corner(const Matrix4x4& m, Vector2 p, Vector2 uv, const DrawVertex& tint) {
  // Vertices are stored in world space, so quads of different objects can share a run without a
  // matrix of their own.
  const Vector3 w = m.MultiplyPoint3x4({p.x, p.y, 0});
  DrawVertex v = tint;
  v.x = w.x, v.y = w.y, v.z = w.z;
  v.u = uv.x, v.v = uv.y;
  return v;
}

DrawVertex Tint(Color color) {
  DrawVertex v;
  SetVertexColor(v, color);
  return v;
}

Rect Intersect(Rect a, Rect b) {
  const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// A translation-only transform keeps glyphs on whole pixels, as they were rasterized.
bool PixelAligned(const Matrix4x4& m) {
  // The comparison is exact, so even a scale of 1.0001 turns snapping off. The z row is not
  // tested, which is why AddText still computes z from the matrix.
  return m(0, 0) == 1 && m(1, 1) == 1 && m(0, 1) == 0 && m(1, 0) == 0;
}

}  // namespace

CanvasRenderer::CanvasRenderer(Renderer& renderer, std::shared_ptr<Font> defaultFont, int atlasSize)
    : renderer_(renderer), defaultFont_(std::move(defaultFont)), atlas_(atlasSize) {
  // The renderer is given a bare pointer to this object, so the destructor has to take it out
  // again.
  renderer_.AddPass(this);
}

CanvasRenderer::~CanvasRenderer() {
  renderer_.RemovePass(this);
}

void CanvasRenderer::Push(const DrawState& state, const DrawVertex (&corners)[4]) {
  // With batching off, the first quad after EndElement opens a new run even if the state is equal;
  // further quads of the same graphic still join it.
  const bool split = !batching_ && elementEnded_;
  elementEnded_ = false;
  // Runs cover vertices_ in order and without gaps. `first` and `count` are in vertices, so a run
  // of three quads has a count of 12.
  if (runs_.empty() || split || !(runs_.back().state == state))
    runs_.push_back({state, vertices_.size(), 0});
  vertices_.insert(vertices_.end(), corners, corners + 4);
  runs_.back().count += 4;
}

void CanvasRenderer::AddImage(const Image& image, const Matrix4x4& m, DrawState state,
                              Color color) {
  // Scratch space kept between calls: clear() leaves the capacity, so a frame need not allocate
  // for each image.
  static thread_local std::vector<UiQuad> quads;
  quads.clear();
  BuildImageQuads(image, image.rectTransform()->rect(), quads);
  // The texture is part of the run's state, so it has to be set before the first Push. An image
  // without a sprite still adds its quads.
  state.texture =
      renderer_.textures().Get(image.sprite() ? image.sprite()->texture().get() : nullptr);
  const DrawVertex tint = Tint(color);
  for (const UiQuad& q : quads) {
    const DrawVertex c[4] = {
        Corner(m, q.position[0], q.uv[0], tint), Corner(m, q.position[1], q.uv[1], tint),
        Corner(m, q.position[2], q.uv[2], tint), Corner(m, q.position[3], q.uv[3], tint)};
    Push(state, c);
  }
}

void CanvasRenderer::AddRawImage(const RawImage& image, const Matrix4x4& m, DrawState state,
                                 Color color) {
  static thread_local std::vector<UiQuad> quads;
  quads.clear();
  BuildRawImageQuads(image, image.rectTransform()->rect(), quads);
  state.texture = renderer_.textures().Get(image.texture().get());
  const DrawVertex tint = Tint(color);
  for (const UiQuad& q : quads) {
    const DrawVertex c[4] = {
        Corner(m, q.position[0], q.uv[0], tint), Corner(m, q.position[1], q.uv[1], tint),
        Corner(m, q.position[2], q.uv[2], tint), Corner(m, q.position[3], q.uv[3], tint)};
    Push(state, c);
  }
}

// Gives one picture per layout quad, in layout order, from the bitmap font's texture or from the
// atlas. Only atlas glyphs add to `slots`, so equal sizes of `slots` and `out` tell TextPictures
// that each glyph got its slot.
void CanvasRenderer::GlyphPictures(const TextGenerator& layout, const Font& font, int size,
                                   std::vector<GlyphPicture>& out,
                                   std::vector<std::uint32_t>& slots) {
  out.clear();
  slots.clear();
  out.reserve(layout.quads().size());
  const BitmapFontData* bitmap = font.bitmap();
  const float descent = font.Descent(float(size));
  for (const GlyphQuad& q : layout.quads()) {
    // The pen sits on the baseline at the glyph's left edge. A glyph without a picture stays
    // as an empty one, so there is one per quad of the layout.
    const Vector2 pen{q.rect.x, q.rect.y + descent};
    GlyphPicture g{pen.x, pen.y, pen.x, pen.y, 0, 0, 0, 0};
    if (bitmap) {
      auto it = bitmap->glyphs.find(q.codepoint);
      const Texture2D& t = *bitmap->texture;
      if (it != bitmap->glyphs.end() && t.width() > 0 && t.height() > 0) {
        const BitmapGlyph& b = it->second;
        // Scales from the size the bitmap font was made at to the one asked for: made at 32 and
        // asked at 16, k is 0.5, so a glyph 20 wide with offset 4 becomes 10 wide, moved by 2.
        const float k = float(size) / bitmap->size;
        g.x0 = pen.x + b.offsetX * k, g.y0 = pen.y + b.offsetY * k;
        g.x1 = g.x0 + b.rect.width * k, g.y1 = g.y0 + b.rect.height * k;
        const float w = float(t.width()), h = float(t.height());
        g.u0 = b.rect.x / w, g.u1 = (b.rect.x + b.rect.width) / w;
        // v runs against the rectangle's y: y 32 and height 16 in a texture 128 high give vBottom
        // 0.75 and vTop 0.625.
        g.vBottom = 1 - b.rect.y / h, g.vTop = 1 - (b.rect.y + b.rect.height) / h;
      }
    } else {
      std::uint32_t slot = GlyphAtlas::kNoSlot;
      // Picture and slot are checked separately: the slot is recorded even if no picture comes
      // back, because the caching test in TextPictures counts slots.
      if (const GlyphAtlas::Glyph* a = atlas_.Get(font, q.codepoint, size, &slot)) {
        g.x0 = pen.x + float(a->left), g.x1 = g.x0 + float(a->width);
        // `top` counts up from the baseline: with the pen at y 100, top 12 and height 15, the
        // glyph spans 97 to 112, so 3 pixels hang below the baseline.
        g.y1 = pen.y + float(a->top), g.y0 = g.y1 - float(a->height);
        g.u0 = a->u0, g.u1 = a->u1, g.vTop = a->v0, g.vBottom = a->v1;
      }
      if (slot != GlyphAtlas::kNoSlot) slots.push_back(slot);
    }
    out.push_back(g);
  }
}

// Besides the pictures it sets state.texture, on the cached path too. The result points into the
// text's own cache and is overwritten when that text is laid out again.
const std::vector<GlyphPicture>* CanvasRenderer::TextPictures(const Text& text, DrawState& state) {
  TextDrawCache& cache = text.drawCache();
  if (text.text().empty()) {
    cache.valid = false;
    return nullptr;
  }
  TextGenerationSettings settings = text.GetGenerationSettings();
  // The default font goes into the settings before the cache is compared, so the key holds the
  // font really used and a changed default is noticed.
  if (!settings.font) settings.font = defaultFont_;
  if (!settings.font) return nullptr;
  const Font& font = *settings.font;
  const BitmapFontData* bitmap = font.bitmap();
  if (bitmap && !bitmap->texture) return nullptr;
  state.texture = bitmap ? renderer_.textures().Get(bitmap->texture.get()) : atlas_.name();
  // A compaction moves glyphs within the atlas, which makes stored texture coordinates stale; the
  // compaction count in the key forces a new lookup.
  if (cache.Matches(atlas_.identity(), atlas_.compactions(), text.text(), settings)) {
    // A cached text does not go through atlas_.Get, so its slots are marked as used here. Without
    // that, a compaction in this pass would drop glyphs that are on the screen.
    for (std::uint32_t slot : cache.slots) atlas_.Touch(slot);
    return &cache.pictures;
  }
  TextGenerator generator;
  generator.Populate(text.text(), settings);
  GlyphPictures(generator, font, std::max(1, settings.fontSize), cache.pictures, cache.slots);
  // A glyph that found no room has no slot; it is asked for again next time, when a
  // compaction may have made room.
  cache.valid = bitmap || cache.slots.size() == cache.pictures.size();
  cache.atlas = atlas_.identity();
  cache.compactions = atlas_.compactions();
  cache.text = text.text();
  cache.settings = std::move(settings);
  return &cache.pictures;
}

void CanvasRenderer::AddText(const Text& text, bool modified, const Matrix4x4& m, DrawState state,
                             Color color) {
  const std::vector<GlyphPicture>* found = TextPictures(text, state);
  if (!found) return;
  const std::vector<GlyphPicture>& pictures = *found;

  // A glyph of an unrotated, unscaled text is moved onto whole pixels.
  const bool snap = PixelAligned(m);
  const DrawVertex tint = Tint(color);
  // One quad from its corners (bottom-left, top-left, top-right, bottom-right), in their own
  // colours or all in the text's.
  auto draw = [&](const UIVertex* const(&corners)[4], bool colored) {
    const Vector3& bl = corners[0]->position;
    const Vector3& tr = corners[2]->position;
    // A glyph without a picture has both corners on the pen, so it ends here and adds no quad.
    if (bl.x == tr.x || bl.y == tr.y) return;
    DrawVertex c[4];
    for (int k = 0; k < 4; ++k) {
      const UIVertex& corner = *corners[k];
      if (colored)
        SetVertexColor(c[k], corner.color);
      else
        c[k] = tint;
      const Vector3& p = corner.position;
      if (snap) {
        // PixelAligned has shown that x and y are only translated, so the offset alone is enough
        // for them.
        c[k].x = p.x + m(0, 3), c[k].y = p.y + m(1, 3);
        c[k].z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
      } else {
        const Vector3 w = m.MultiplyPoint3x4(p);
        c[k].x = w.x, c[k].y = w.y, c[k].z = w.z;
      }
      c[k].u = corner.uv0.x, c[k].v = corner.uv0.y;
    }
    if (snap) {
      // The whole quad moves by the rounding of its bottom-left corner and keeps its size: a left
      // edge at 10.3 moves by -0.3 to 10, and a right edge at 18.3 goes to 18. Rounding each
      // corner alone could stretch a glyph by a pixel.
      const float dx = std::round(c[0].x) - c[0].x, dy = std::round(c[0].y) - c[0].y;
      for (DrawVertex& d : c) d.x += dx, d.y += dy;
    }
    Push(state, c);
  };

  if (!modified) {
    // Without modifiers the stream is not built: the four corners go straight to `draw`, which
    // uses the tint already converted to bytes.
    for (const GlyphPicture& g : pictures) {
      const UIVertex bl{{g.x0, g.y0, 0}, color, {g.u0, g.vBottom}},
          tl{{g.x0, g.y1, 0}, color, {g.u0, g.vTop}}, tr{{g.x1, g.y1, 0}, color, {g.u1, g.vTop}},
          br{{g.x1, g.y0, 0}, color, {g.u1, g.vBottom}};
      draw({&bl, &tl, &tr, &br}, false);
    }
    return;
  }
  // Mesh modifiers reshape the glyph stream; every whole quad of it is then drawn in stream
  // order, those a modifier added included, in its vertices' colours.
  static thread_local std::vector<UIVertex> stream;
  GlyphStream(pictures, color, stream);
  text.ModifyGlyphStream(stream);
  // Corners 0, 1, 2 and 4 describe the quad, as 3 and 5 repeat 2 and 0. An incomplete tail is left
  // out: 14 vertices draw the quads at 0 and 6 and ignore the last two.
  for (size_t i = 0; i + 5 < stream.size(); i += 6)
    draw({&stream[i], &stream[i + 1], &stream[i + 2], &stream[i + 4]}, true);
}

void CanvasRenderer::GlyphStream(const std::vector<GlyphPicture>& pictures, Color color,
                                 std::vector<UIVertex>& stream) {
  // Each picture becomes two triangles, 0-1-2 and 3-4-5. AddText picks its corners by these
  // positions, so the order must change in both places or in neither.
  stream.resize(pictures.size() * 6);
  UIVertex* v = stream.data();
  for (const GlyphPicture& g : pictures) {
    v[0] = {{g.x0, g.y0, 0}, color, {g.u0, g.vBottom}};
    v[1] = {{g.x0, g.y1, 0}, color, {g.u0, g.vTop}};
    v[2] = {{g.x1, g.y1, 0}, color, {g.u1, g.vTop}};
    v[3] = v[2];
    v[4] = {{g.x1, g.y0, 0}, color, {g.u1, g.vBottom}};
    v[5] = v[0];
    v += 6;
  }
}

// Builds the draw state shared by a graphic's quads and hands it to the builder for its kind. The
// static_casts rest on `kind`, which Components found by dynamic_cast; a graphic of kind Other
// adds no quads.
void CanvasRenderer::AddGraphic(Graphic& graphic, RectTransform::GraphicKind kind, bool modified,
                                const Matrix4x4& m, const Walk& walk, StencilOp stencil,
                                bool colorWrite) {
  const Color color = graphic.color();
  // A mask's shape counts even where its picture is not seen.
  if (color.a <= 0 && stencil == StencilOp::Keep) return;
  // An empty clip hides a mask's shape as well. Its Increment and Decrement get the same walk, so
  // both are skipped and the stencil stays balanced.
  if (walk.clip && (walk.clipRect.width <= 0 || walk.clipRect.height <= 0)) return;
  DrawState state;
  // The run keeps a bare pointer, so the material has to live until Submit has drawn it.
  state.material = graphic.material().get();
  state.clip = walk.clip;
  state.clipRect = walk.clipRect;
  // Content is drawn with the number of masks above it, a mask's own shape with one more: below
  // one mask a plain graphic carries 1, while a nested mask carries 2 for both Increment and
  // Decrement.
  state.stencilRef = walk.stencil + (stencil == StencilOp::Keep ? 0 : 1);
  state.stencilOp = stencil;
  state.colorWrite = colorWrite;
  using Kind = RectTransform::GraphicKind;
  if (kind == Kind::Image)
    AddImage(static_cast<Image&>(graphic), m, state, color);
  else if (kind == Kind::RawImage)
    AddRawImage(static_cast<RawImage&>(graphic), m, state, color);
  else if (kind == Kind::Text)
    AddText(static_cast<Text&>(graphic), modified, m, state, color);
  EndElement();
}

// Sorts the object's components into lists once, so that the walk does not repeat the
// dynamic_casts each frame. The lists hold bare pointers and stay good only while the change stamp
// is the same. Whether a component is enabled is not recorded, so callers must test it on each
// walk.
const RectTransform::DrawComponents& CanvasRenderer::Components(const RectTransform& rt) {
  RectTransform::DrawComponents& d = rt.drawComponents();
  if (d.valid && d.stamp == rt.changeStamp()) return d;
  using Kind = RectTransform::GraphicKind;
  d.graphics.clear();
  d.canvases.clear();
  d.rectMasks.clear();
  d.masks.clear();
  d.meshModifiers.clear();
  for (const auto& component : rt.gameObject()->components()) {
    Component* c = component.get();
    if (c == &rt) continue;  // the transform comes first
    // Tested apart from the chain below, so a component that is both a modifier and a graphic
    // lands in both lists.
    if (dynamic_cast<IMeshModifier*>(c)) d.meshModifiers.push_back(c);
    if (auto* g = dynamic_cast<Graphic*>(c)) {
      const Kind kind = dynamic_cast<Image*>(g)      ? Kind::Image
                        : dynamic_cast<RawImage*>(g) ? Kind::RawImage
                        : dynamic_cast<Text*>(g)     ? Kind::Text
                                                     : Kind::Other;
      d.graphics.emplace_back(g, kind);
    } else if (auto* canvas = dynamic_cast<Canvas*>(c)) {
      d.canvases.push_back(canvas);
    } else if (auto* mask = dynamic_cast<RectMask2D*>(c)) {
      d.rectMasks.push_back(mask);
    } else if (auto* m = dynamic_cast<Mask*>(c)) {
      d.masks.push_back(m);
    }
  }
  d.stamp = rt.changeStamp();
  d.valid = true;
  return d;
}

// Works in a fixed order: own clip, own graphics, children, then the removal of the mask's shape.
// Children therefore cover their parent, and later siblings cover earlier ones.
void CanvasRenderer::WalkGroup(Canvas& group, Transform* node, const Matrix4x4& parent, Walk walk) {
  GameObject* go = node->gameObject();
  // activeSelf is enough: ancestors were checked on the way down, and CollectOnce checked the
  // group's object against its whole hierarchy.
  if (!go->activeSelf()) return;
  RectTransform* rt = AsRectTransform(node);
  // Only a rectangle draws graphics and masks; any object may hold a canvas of its own.
  if (!rt) {
    for (const auto& component : go->components())
      if (auto* canvas = dynamic_cast<Canvas*>(component.get());
          canvas && node != group.transform() && canvas->enabled() && SortsAlone(*canvas))
        return;
  }
  static const RectTransform::DrawComponents kNone;
  const RectTransform::DrawComponents& parts = rt ? Components(*rt) : kNone;
  // The group's own canvas sorts alone too, so without this exception the walk would stop at its
  // first node.
  if (node != group.transform())
    for (Canvas* canvas : parts.canvases)
      if (canvas->enabled() && SortsAlone(*canvas)) return;
  bool masked = false;
  for (RectMask2D* mask : parts.rectMasks) masked |= mask->enabled();
  Mask* stencilMask = nullptr;
  // Several enabled masks count as one, the last, so an object deepens the stencil by at most one
  // level.
  for (Mask* mask : parts.masks)
    if (mask->enabled()) stencilMask = mask;
  bool modified = false;
  for (Component* c : parts.meshModifiers) modified |= c->enabled();

  // At the group's top `parent` is just the identity, so the full matrix is read from the
  // transform. Below it each matrix is built from the parent's, without climbing the ancestors
  // again.
  const Matrix4x4 m =
      node == group.transform() ? node->localToWorldMatrix() : ChildWorldMatrix(parent, *node);
  if (masked) {
    auto corners = rt->GetLocalCorners();
    // The clip is an upright box around the four corners, in pixels of the target. A 100 by 100
    // mask turned by 45 degrees clips to about 141 by 141.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const Vector3& local : corners) {
      const Vector3 w = m.MultiplyPoint3x4(local);
      Vector2 s = walk.camera ? Vector2(walk.camera->WorldToScreenPoint(w)) : Vector2(w);
      x0 = std::min(x0, s.x), y0 = std::min(y0, s.y);
      x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
    }
    const Rect r{x0, y0, x1 - x0, y1 - y0};
    // Set before the graphics are added, so the object's own graphics are clipped along with its
    // children.
    walk.clipRect = walk.clip ? Intersect(walk.clipRect, r) : r;
    walk.clip = true;
  }
  // The mask's graphic adds its shape to the stencil (drawn or not) and takes it away again
  // after the children, so siblings and outer content are not clipped by it.
  Graphic* shape = stencilMask ? stencilMask->graphic() : nullptr;
  RectTransform::GraphicKind shapeKind = RectTransform::GraphicKind::Other;
  for (const auto& [g, kind] : parts.graphics) {
    if (!g->enabled()) continue;
    if (g == shape) {
      shapeKind = kind;
      AddGraphic(*shape, kind, modified, m, walk, StencilOp::Increment,
                 stencilMask->showMaskGraphic());
    } else {
      AddGraphic(*g, kind, modified, m, walk);
    }
  }
  if (shape && shapeKind == RectTransform::GraphicKind::Other)
    for (const auto& [g, kind] : parts.graphics)
      if (g == shape) shapeKind = kind;
  // Only the children get the deeper level. `walk` stays as it was, because the Decrement must
  // carry the same reference as the Increment.
  Walk below = walk;
  if (shape) ++below.stencil;
  for (Transform* child : node->children()) WalkGroup(group, child, m, below);
  // Colour writing is off here, as the mask's picture would otherwise be painted over its
  // children.
  if (shape) AddGraphic(*shape, shapeKind, modified, m, walk, StencilOp::Decrement, false);
}

void CanvasRenderer::Collect(Camera* camera) {
  atlas_.BeginPass();
  CollectOnce(camera);
  if (!atlas_.overflowed()) return;
  // Room for what this pass shows: the glyphs it did not use go, the rest move.
  atlas_.Compact();
  // Quads built before the compaction hold coordinates of glyphs that have since moved, so
  // everything is built again and not just the missing glyphs.
  atlas_.BeginPass();
  CollectOnce(camera);
  // A second overflow means that this pass alone needs more than the atlas holds. The warning is
  // logged once per CanvasRenderer, not each frame.
  if (atlas_.overflowed() && !atlasFullLogged_) {
    renderer_.engine().log().Warning("glyph atlas full: some characters are not drawn");
    atlasFullLogged_ = true;
  }
}

void CanvasRenderer::CollectOnce(Camera* camera) {
  vertices_.clear();
  runs_.clear();
  elementEnded_ = false;
  Engine& engine = renderer_.engine();
  // canvasesKnown_ covers the first call, when the engine's stamp could equal the initial 0. The
  // list also holds inactive canvases, so activity is tested below on each pass.
  if (canvasesStamp_ != engine.componentsStamp() || !canvasesKnown_) {
    canvases_ = engine.FindObjectsOfType<Canvas>(true);
    canvasesStamp_ = engine.componentsStamp();
    canvasesKnown_ = true;
  }
  std::vector<Canvas*>& groups = groups_;
  groups.clear();
  for (Canvas* c : canvases_)
    if (c->gameObject()->activeInHierarchy() && c->enabled() && SortsAlone(*c) &&
        c->renderCamera() == camera)
      groups.push_back(c);
  // The sort must be stable, so that canvases of equal order keep their creation order.
  std::stable_sort(groups.begin(), groups.end(), [](const Canvas* a, const Canvas* b) {
    return a->renderOrder() < b->renderOrder();
  });
  // All root canvases are fitted before the first walk. A nested canvas with a lower order is
  // walked before its root and would otherwise read a matrix from before the fit.
  for (Canvas* g : groups)
    if (g->isRootCanvas() && camera) g->FitCamera();
  for (Canvas* g : groups) {
    EndElement();
    Walk walk;
    walk.camera = camera;
    WalkGroup(*g, g->transform(), Matrix4x4::identity(), walk);
  }
}

void CanvasRenderer::Submit(const RenderTarget& /*target*/, const Matrix4x4& viewProjection) {
  if (runs_.empty()) return;
  // Glyphs that Collect added must be in the texture before a run samples it.
  atlas_.Upload();
  DrawBatch& batch = renderer_.batch();
  batch.Begin(viewProjection);
  for (const Run& run : runs_) {
    batch.AddQuads(run.state, std::span<const DrawVertex>(vertices_).subspan(run.first, run.count));
    if (!batching_) batch.Flush();
  }
  batch.Flush();
}

void CanvasRenderer::Draw(Camera* camera, const RenderTarget& target,
                          const Matrix4x4& viewProjection) {
  Collect(camera);
  Submit(target, viewProjection);
}

void CanvasRenderer::DrawCamera(Renderer&, Camera& camera, const RenderTarget& target) {
  Draw(&camera, target, camera.projectionMatrix() * camera.worldToCameraMatrix());
}

void CanvasRenderer::DrawOverlay(Renderer&, const RenderTarget& target) {
  // One world unit is one pixel with the origin at the lower left, matching how overlay canvases
  // are laid out: on a target 1920 wide, x = 960 is the middle.
  Draw(nullptr, target,
       math::Orthographic(0, float(target.width), 0, float(target.height), -1000, 1000));
}

}  // namespace kiln
