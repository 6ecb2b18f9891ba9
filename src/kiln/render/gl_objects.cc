/*
 * Creates and deletes the GL objects behind the owning handles. Release is specialized for each
 * kind because GL has a separate delete call for each, and the New functions wrap a freshly
 * generated name in its handle.
 */
#include "kiln/render/gl_objects.h"

#include "kiln/render/gl.h"

namespace kiln::gl {

// An empty or moved-from handle holds 0 and makes no GL call, and clearing the name keeps a second
// Release from deleting an object twice.
template <>
void Object<Kind::Texture>::Release() {
  if (name_) glDeleteTextures(1, &name_);
  name_ = 0;
}
template <>
void Object<Kind::Buffer>::Release() {
  if (name_) glDeleteBuffers(1, &name_);
  name_ = 0;
}
template <>
void Object<Kind::Framebuffer>::Release() {
  if (name_) glDeleteFramebuffers(1, &name_);
  name_ = 0;
}
template <>
void Object<Kind::Renderbuffer>::Release() {
  if (name_) glDeleteRenderbuffers(1, &name_);
  name_ = 0;
}
template <>
void Object<Kind::VertexArray>::Release() {
  if (name_) glDeleteVertexArrays(1, &name_);
  name_ = 0;
}
template <>
void Object<Kind::Program>::Release() {
  if (name_) glDeleteProgram(name_);
  name_ = 0;
}
template <>
void Object<Kind::Shader>::Release() {
  if (name_) glDeleteShader(name_);
  name_ = 0;
}

// GL only reserves the name here; the texture itself comes into being when it is first bound.
Texture NewTexture() {
  Name n = 0;
  glGenTextures(1, &n);
  return Texture(n);
}
Buffer NewBuffer() {
  Name n = 0;
  glGenBuffers(1, &n);
  return Buffer(n);
}
Framebuffer NewFramebuffer() {
  Name n = 0;
  glGenFramebuffers(1, &n);
  return Framebuffer(n);
}
Renderbuffer NewRenderbuffer() {
  Name n = 0;
  glGenRenderbuffers(1, &n);
  return Renderbuffer(n);
}
VertexArray NewVertexArray() {
  Name n = 0;
  glGenVertexArrays(1, &n);
  return VertexArray(n);
}

}  // namespace kiln::gl
