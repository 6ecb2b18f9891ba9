/*
 * Geometry gathers in two CPU vectors until Flush hands it to the GPU. Each Add function first
 * goes through Switch, which flushes what is pending if the new state differs, then appends its
 * vertices and adds indices shifted by the number of vertices already gathered. Flush has Apply
 * set up program, uniforms, textures, scissor and stencil from the stored state, uploads both
 * vectors and issues one indexed draw. A caller runs Begin, adds geometry in drawing order and
 * ends with Flush, since whatever is still gathered has not been drawn.
 */
#include "kiln/render/draw_batch.h"

#include <cmath>
#include <cstddef>

#include "kiln/bundle/assets.h"
#include "kiln/render/gl.h"
#include "kiln/render/material_property_block.h"
#include "kiln/render/shader_library.h"
#include "kiln/render/texture_cache.h"

namespace kiln {

void SetVertexColor(DrawVertex& v, Color c) {
  // The cast truncates, so adding .5 rounds to the nearest byte: 0.5 gives 127.5 + .5 = 128, and 1
  // gives 255.5, which becomes 255.
  auto byte = [](float f) { return static_cast<std::uint8_t>(math::Clamp01(f) * 255.f + .5f); };
  v.r = byte(c.r);
  v.g = byte(c.g);
  v.b = byte(c.b);
  v.a = byte(c.a);
}

DrawBatch::DrawBatch(ShaderLibrary& shaders, TextureCache& textures)
    : shaders_(shaders),
      textures_(textures),
      vao_(gl::NewVertexArray()),
      vbo_(gl::NewBuffer()),
      ibo_(gl::NewBuffer()) {
  glBindVertexArray(vao_.get());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
  // The element buffer binding is part of the vertex array, so Flush gets ibo_ back just by
  // binding vao_. The array buffer binding is not, so Flush binds vbo_ itself.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
  const auto stride = static_cast<GLsizei>(sizeof(DrawVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(DrawVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(DrawVertex, u)));
  glEnableVertexAttribArray(2);
  // GL_TRUE normalizes the bytes, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(DrawVertex, r)));
  glBindVertexArray(0);
}

void DrawBatch::Begin(const Matrix4x4& viewProjection, std::string defaultShader) {
  // What was gathered earlier has to be drawn with the old matrix and default shader before they
  // are replaced.
  Flush();
  viewProjection_ = viewProjection;
  defaultShader_ = std::move(defaultShader);
}

void DrawBatch::Switch(const DrawState& state) {
  // The flush comes before the assignment because Flush draws with state_, which still describes
  // the gathered vertices.
  if (!vertices_.empty() && !(state == state_)) Flush();
  // The state holds plain pointers to the material and block, which are read at the flush: both
  // must live until then, and values changed in between also affect vertices already gathered.
  state_ = state;
}

void DrawBatch::AddQuad(const DrawState& state, const DrawVertex (&corners)[4]) {
  Switch(state);
  const auto base = static_cast<std::uint32_t>(vertices_.size());
  vertices_.insert(vertices_.end(), corners, corners + 4);
  // Two triangles share the diagonal from corner 0 to corner 2. For a second quad in the run base
  // is 4, which gives 4, 5, 6, 6, 7, 4.
  for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices_.push_back(base + i);
}

void DrawBatch::AddQuads(const DrawState& state, std::span<const DrawVertex> corners) {
  Switch(state);
  auto base = static_cast<std::uint32_t>(vertices_.size());
  vertices_.insert(vertices_.end(), corners.begin(), corners.end());
  // One to three corners left over at the end get no indices, so they are not drawn.
  for (size_t q = 0; q + 4 <= corners.size(); q += 4, base += 4)
    for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices_.push_back(base + i);
}

void DrawBatch::AddTriangles(const DrawState& state, std::span<const DrawVertex> vertices,
                             std::span<const std::uint32_t> indices) {
  Switch(state);
  const auto base = static_cast<std::uint32_t>(vertices_.size());
  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  // Indices count from the start of the given vertices: with 10 vertices already gathered, index 2
  // becomes 12.
  for (std::uint32_t i : indices) indices_.push_back(base + i);
}

namespace {

// For a mask of depth 1, Increment passes where the stencil holds 0 and raises it to 1, its
// children pass with Keep where it holds 1, and Decrement with the same reference brings it back
// to 0. Pixels that fail the test keep their count.
void ApplyStencil(const DrawState& s) {
  if (s.stencilRef <= 0 && s.stencilOp == StencilOp::Keep) {
    glDisable(GL_STENCIL_TEST);
  } else {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    switch (s.stencilOp) {
      case StencilOp::Keep:
        glStencilFunc(GL_EQUAL, s.stencilRef, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        break;
      case StencilOp::Increment:
        glStencilFunc(GL_EQUAL, s.stencilRef - 1, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        break;
      case StencilOp::Decrement:
        glStencilFunc(GL_EQUAL, s.stencilRef, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        break;
    }
  }
  const GLboolean on = s.colorWrite ? GL_TRUE : GL_FALSE;
  glColorMask(on, on, on, on);
}

}  // namespace

void DrawBatch::Apply(const DrawState& s) {
  const GpuProgram* program = shaders_.Get(s.material ? s.material->shaderName() : defaultShader_);
  if (!program) return;
  glUseProgram(program->name());
  glUniformMatrix4fv(program->Uniform("u_MVP"), 1, GL_FALSE, &viewProjection_.m[0][0]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.texture ? s.texture : textures_.white());
  glUniform1i(program->Uniform("_MainTex"), 0);
  // Uniform values stay with the program between draws, so the tint goes back to white before the
  // material or block may set its own.
  glUniform4f(program->Uniform("_Color"), 1, 1, 1, 1);
  int unit = 1;
  auto texture = [&](const std::string& name, const Texture2D* t) {
    if (name == "_MainTex") return;  // the graphic's own texture
    const int location = program->Uniform(name);
    // Unit 0 holds the main texture, which leaves units 1 to 7; further textures are skipped, as
    // are names the program does not use.
    if (location < 0 || unit >= 8) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textures_.Get(t));
    glUniform1i(location, unit++);
  };
  auto floatValue = [&](const std::string& name, float v) {
    glUniform1f(program->Uniform(name), v);
  };
  auto vectorValue = [&](const std::string& name, Vector4 v) {
    glUniform4f(program->Uniform(name), v.x, v.y, v.z, v.w);
  };
  if (s.material) {
    for (const auto& [name, v] : s.material->data().floats) floatValue(name, v);
    for (const auto& [name, v] : s.material->data().vectors)
      vectorValue(name, s.material->GetVector(name));
    for (const auto& [name, t] : s.material->textureObjects()) texture(name, t.get());
  }
  // The block comes after the material, so where both set a property the block's value wins.
  if (s.block) {
    for (const auto& [name, v] : s.block->floats()) floatValue(name, v);
    for (const auto& [name, v] : s.block->vectors()) vectorValue(name, v);
    for (const auto& [name, t] : s.block->textures()) texture(name, t.get());
  }
  // Later texture binds outside this function act on the active unit, so unit 0 is made active
  // again.
  glActiveTexture(GL_TEXTURE0);
  if (s.clip) {
    glEnable(GL_SCISSOR_TEST);
    const Rect& r = s.clipRect;
    glScissor(static_cast<GLint>(std::floor(r.x)), static_cast<GLint>(std::floor(r.y)),
              static_cast<GLsizei>(std::ceil(r.width)), static_cast<GLsizei>(std::ceil(r.height)));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  ApplyStencil(s);
}

void DrawBatch::Flush() {
  if (indices_.empty()) {
    vertices_.clear();
    return;
  }
  Apply(state_);
  glBindVertexArray(vao_.get());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(DrawVertex)),
               vertices_.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)), indices_.data(),
               GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  // Scissor and colour mask also limit glClear, so leaving them set would affect the next clear as
  // well as later draws.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  ++drawCalls_;
  vertices_.clear();
  indices_.clear();
}

}  // namespace kiln
