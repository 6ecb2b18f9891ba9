#pragma once
// GLSL ES 3.00 programs by shader name, compiled on first use. Built in: "UI/Default" (texture
// × vertex colour × `_Color`), "Custom/UIGray" (the same in grayscale), "UI/Outline" (an
// outline of `_OutlineWidth` texels in `_OutlineColor` around the texture's alpha) and
// "Unlit/Texture" (meshes). `Register` adds a program of one's own. Every program takes the
// vertex layout of draw_batch.h and the uniforms `u_MVP` and `_MainTex`. An unknown name, or
// a program that does not compile, draws with "UI/Default" and is logged once. Needs the
// renderer's context current; main thread only.

#include <map>
#include <memory>
#include <string>

#include "kiln/render/gl_objects.h"

namespace kiln {

class Log;

class GpuProgram {
 public:
  explicit GpuProgram(gl::Program program) : program_(std::move(program)) {}
  gl::Name name() const { return program_.get(); }
  // -1 when the program has no such uniform.
  int Uniform(const std::string& uniform) const;

 private:
  gl::Program program_;
  mutable std::map<std::string, int> uniforms_;
};

class ShaderLibrary {
 public:
  explicit ShaderLibrary(Log& log) : log_(log) {}
  // The program of that name, or "UI/Default" in its place; null only if even that one
  // fails to build.
  const GpuProgram* Get(const std::string& shaderName);
  void Register(std::string shaderName, std::string vertexSource, std::string fragmentSource);
  bool Has(const std::string& shaderName) const;

  static constexpr const char* kDefaultUi = "UI/Default";

 private:
  struct Source {
    std::string vertex, fragment;
  };
  std::unique_ptr<GpuProgram> Build(const std::string& name, const Source& source);

  Log& log_;
  std::map<std::string, Source> custom_;
  std::map<std::string, std::unique_ptr<GpuProgram>> programs_;  // null: failed, use default
};

}  // namespace kiln
