#pragma once
// Owning handles of GL objects: each deletes its object when it goes. They must die while
// their context is current, so only the renderer (which owns the context) keeps them.
// Main thread only.

#include <cstdint>
#include <utility>

namespace kiln::gl {

using Name = unsigned int;

enum class Kind { Texture, Buffer, Framebuffer, Renderbuffer, VertexArray, Program, Shader };

template <Kind K>
class Object {
 public:
  Object() = default;
  explicit Object(Name n) : name_(n) {}
  Object(Object&& o) noexcept : name_(std::exchange(o.name_, 0)) {}
  Object& operator=(Object&& o) noexcept {
    if (this != &o) {
      Release();
      name_ = std::exchange(o.name_, 0);
    }
    return *this;
  }
  ~Object() { Release(); }
  Name get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }

 private:
  void Release();
  Name name_ = 0;
};

template <>
void Object<Kind::Texture>::Release();
template <>
void Object<Kind::Buffer>::Release();
template <>
void Object<Kind::Framebuffer>::Release();
template <>
void Object<Kind::Renderbuffer>::Release();
template <>
void Object<Kind::VertexArray>::Release();
template <>
void Object<Kind::Program>::Release();
template <>
void Object<Kind::Shader>::Release();

using Texture = Object<Kind::Texture>;
using Buffer = Object<Kind::Buffer>;
using Framebuffer = Object<Kind::Framebuffer>;
using Renderbuffer = Object<Kind::Renderbuffer>;
using VertexArray = Object<Kind::VertexArray>;
using Program = Object<Kind::Program>;
using Shader = Object<Kind::Shader>;

Texture NewTexture();
Buffer NewBuffer();
Framebuffer NewFramebuffer();
Renderbuffer NewRenderbuffer();
VertexArray NewVertexArray();

}  // namespace kiln::gl
