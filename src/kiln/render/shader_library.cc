/*
 * Compiles GLSL programs on demand and caches them by name. Get looks in the cache, then among
 * registered sources, then among the built-in ones, and falls back to the default UI program when
 * nothing usable comes out. Failures are cached as null entries, so a broken shader is built and
 * logged once rather than in every frame. Register drops the cached entry, which makes the next
 * Get build the new source.
 */
#include "kiln/render/shader_library.h"

#include <vector>

#include "kiln/core/log.h"
#include "kiln/render/gl.h"

namespace kiln {

namespace {

// Shared by all the built-in programs. The version directive must come first in a GLSL source, so
// the raw string opens directly with it.
constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_MVP;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_MVP * vec4(a_position, 1.0);
}
)";

constexpr const char* kDefaultFragment = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
  fragColor = texture(_MainTex, v_uv) * v_color * _Color;
}
)";

// The weights add up to 1, so white stays white; alpha passes through unchanged.
constexpr const char* kGrayFragment = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  float gray = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  fragColor = vec4(gray, gray, gray, c.a);
}
)";

// Samples alpha in eight directions, 45 degrees apart (0.78539816 is a quarter of pi), and keeps
// the largest. The distance is in texels: width 2 on a 64-texel side is an offset of 2 / 64 =
// 0.03125. The final mix shows the picture where it is opaque and the outline where it is clear,
// and the outline fades with the vertex alpha.
constexpr const char* kOutlineFragment = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _OutlineColor;
uniform float _OutlineWidth;
out vec4 fragColor;
void main() {
  vec2 texel = _OutlineWidth / vec2(textureSize(_MainTex, 0));
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  float around = 0.0;
  for (int i = 0; i < 8; ++i) {
    float a = float(i) * 0.78539816;
    around = max(around, texture(_MainTex, v_uv + vec2(cos(a), sin(a)) * texel).a);
  }
  vec4 outline = vec4(_OutlineColor.rgb, _OutlineColor.a * around * v_color.a);
  fragColor = mix(outline, c, c.a);
}
)";

struct BuiltIn {
  const char* name;
  const char* fragment;
};
constexpr BuiltIn kBuiltIns[] = {{"UI/Default", kDefaultFragment},
                                 {"Custom/UIGray", kGrayFragment},
                                 {"UI/Outline", kOutlineFragment},
                                 {"Unlit/Texture", kDefaultFragment}};

// The buffer has at least one zeroed char, so an empty log still gives a terminated string.
std::string InfoLog(gl::Name object, bool program) {
  GLint length = 0;
  program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
          : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1));
  program ? glGetProgramInfoLog(object, length, nullptr, text.data())
          : glGetShaderInfoLog(object, length, nullptr, text.data());
  return text.data();
}

gl::Shader Compile(GLenum stage, const std::string& source, std::string& error) {
  gl::Shader shader(glCreateShader(stage));
  const char* text = source.c_str();
  glShaderSource(shader.get(), 1, &text, nullptr);
  glCompileShader(shader.get());
  GLint ok = 0;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (!ok) {
    error = InfoLog(shader.get(), false);
    return {};
  }
  return shader;
}

}  // namespace

// The location is fixed once the program is linked, so it is looked up once per name. A result of
// -1 is cached too.
int GpuProgram::Uniform(const std::string& uniform) const {
  auto it = uniforms_.find(uniform);
  if (it == uniforms_.end())
    it = uniforms_.emplace(uniform, glGetUniformLocation(program_.get(), uniform.c_str())).first;
  return it->second;
}

bool ShaderLibrary::Has(const std::string& shaderName) const {
  if (custom_.contains(shaderName)) return true;
  for (const BuiltIn& b : kBuiltIns)
    if (shaderName == b.name) return true;
  return false;
}

void ShaderLibrary::Register(std::string shaderName, std::string vertexSource,
                             std::string fragmentSource) {
  // Erasing must come before shaderName is moved from. It destroys the old program, so pointers
  // that Get returned for this name are no longer valid.
  programs_.erase(shaderName);
  custom_[std::move(shaderName)] = {std::move(vertexSource), std::move(fragmentSource)};
}

std::unique_ptr<GpuProgram> ShaderLibrary::Build(const std::string& name, const Source& source) {
  std::string error;
  gl::Shader vs = Compile(GL_VERTEX_SHADER, source.vertex, error);
  // The fragment stage is compiled only if the vertex stage succeeded, so error holds the message
  // of the first failure.
  gl::Shader fs = vs ? Compile(GL_FRAGMENT_SHADER, source.fragment, error) : gl::Shader();
  if (!vs || !fs) {
    log_.Error("shader " + name + " does not compile: " + error);
    return nullptr;
  }
  gl::Program program(glCreateProgram());
  glAttachShader(program.get(), vs.get());
  glAttachShader(program.get(), fs.get());
  glLinkProgram(program.get());
  GLint ok = 0;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (!ok) {
    log_.Error("shader " + name + " does not link: " + InfoLog(program.get(), true));
    return nullptr;
  }
  return std::make_unique<GpuProgram>(std::move(program));
}

const GpuProgram* ShaderLibrary::Get(const std::string& shaderName) {
  const std::string& name = shaderName.empty() ? std::string(kDefaultUi) : shaderName;
  // A null entry records an earlier failure. The call to Get for the default goes one level deep
  // at most, since the default's own failure returns null.
  if (auto it = programs_.find(name); it != programs_.end()) {
    if (it->second) return it->second.get();
    return name == kDefaultUi ? nullptr : Get(kDefaultUi);
  }
  std::unique_ptr<GpuProgram> program;
  // Registered sources are checked first, so one can replace a built-in program of the same name.
  if (auto c = custom_.find(name); c != custom_.end()) {
    program = Build(name, c->second);
  } else {
    for (const BuiltIn& b : kBuiltIns)
      if (name == b.name) program = Build(name, {kVertex, b.fragment});
    // Has tells an unknown name from a built-in that failed to build, which Build has already
    // logged.
    if (!program && !Has(name)) log_.Warning("no shader " + name + "; drawing with UI/Default");
  }
  // Taken before the move, which hands over ownership but leaves the program at the same address.
  const GpuProgram* result = program.get();
  programs_[name] = std::move(program);
  return result ? result : (name == kDefaultUi ? nullptr : Get(kDefaultUi));
}

}  // namespace kiln
