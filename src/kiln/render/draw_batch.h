#pragma once
// Collects triangles that share a draw state (material, property block, texture, clip) and
// sends each run of them to the GPU in one draw call. A change of state, or `Flush`, ends a
// run. Everything drawn between `Begin` and the last flush goes through one view-projection
// matrix into the bound target. Needs the renderer's context current; main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kiln/core/math.h"
#include "kiln/render/gl_objects.h"

namespace kiln {

class Material;
class MaterialPropertyBlock;
class ShaderLibrary;
class TextureCache;

struct DrawVertex {
  float x = 0, y = 0, z = 0;
  float u = 0, v = 0;  // v = 0 is the texture's top row
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// The colour as 8-bit channels, clamped.
void SetVertexColor(DrawVertex& v, Color c);

// What a draw does with the stencil buffer (stencil masks nest by counting: a mask adds one
// where the stencil holds its depth − 1, what is below it draws where it holds its depth, and
// the mask takes its one away again after its children).
enum class StencilOp : std::uint8_t {
  Keep,       // draw where the stencil equals stencilRef (0 and Keep: no test at all)
  Increment,  // draw where it equals stencilRef − 1 and add one there
  Decrement,  // where it equals stencilRef, take one away
};

struct DrawState {
  const Material* material = nullptr;  // null: the batch's default shader, no properties
  const MaterialPropertyBlock* block = nullptr;
  gl::Name texture = 0;  // 0: white
  bool clip = false;     // draw only inside clipRect (target pixels)
  Rect clipRect;
  int stencilRef = 0;
  StencilOp stencilOp = StencilOp::Keep;
  bool colorWrite = true;  // off: only the stencil changes
  friend bool operator==(const DrawState& a, const DrawState& b) {
    return a.material == b.material && a.block == b.block && a.texture == b.texture &&
           a.clip == b.clip && (!a.clip || a.clipRect == b.clipRect) &&
           a.stencilRef == b.stencilRef && a.stencilOp == b.stencilOp &&
           a.colorWrite == b.colorWrite;
  }
};

class DrawBatch {
 public:
  DrawBatch(ShaderLibrary& shaders, TextureCache& textures);

  // Starts drawing into the bound target; clip rectangles are in its pixels.
  void Begin(const Matrix4x4& viewProjection, std::string defaultShader = "UI/Default");
  // Four corners in order (bottom-left, top-left, top-right, bottom-right).
  void AddQuad(const DrawState& state, const DrawVertex (&corners)[4]);
  // Quads, four corners each.
  void AddQuads(const DrawState& state, std::span<const DrawVertex> corners);
  void AddTriangles(const DrawState& state, std::span<const DrawVertex> vertices,
                    std::span<const std::uint32_t> indices);
  void Flush();

  // Draw calls issued since the counter was last reset.
  int drawCalls() const { return drawCalls_; }
  void ResetDrawCalls() { drawCalls_ = 0; }

 private:
  void Switch(const DrawState& state);
  void Apply(const DrawState& state);

  ShaderLibrary& shaders_;
  TextureCache& textures_;
  gl::VertexArray vao_;
  gl::Buffer vbo_, ibo_;
  std::vector<DrawVertex> vertices_;
  std::vector<std::uint32_t> indices_;
  DrawState state_;
  Matrix4x4 viewProjection_;
  std::string defaultShader_ = "UI/Default";
  int drawCalls_ = 0;
};

}  // namespace kiln
