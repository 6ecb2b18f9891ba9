#pragma once
// Draws the engine's frame with OpenGL ES 3.0. Attached to an engine, it renders once per
// frame (after the GUI pass): every enabled camera in depth order clears its target (a render
// texture or the screen) as its clear flags say, draws the mesh renderers it sees and hands
// the target to the passes (the UI's canvases in camera mode); then the passes draw their
// overlays on the screen, and the frame is presented. A headless context keeps the screen in
// a framebuffer of the engine's screen size, which `ReadScreen` and `SaveScreenshot` read
// back. The renderer owns its context and every GL object; textures are uploaded once and
// released with their asset (texture_cache.h). Main thread only.
//
//   std::string error;
//   auto renderer = kiln::Renderer::CreateHeadless(engine, error);  // null: no GL here
//   engine.Step();
//   renderer->SaveScreenshot("frame.png", error);

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiln/core/event.h"
#include "kiln/core/weak.h"
#include "kiln/render/draw_batch.h"
#include "kiln/render/gl_context.h"
#include "kiln/render/gl_objects.h"
#include "kiln/render/render_texture.h"
#include "kiln/render/shader_library.h"
#include "kiln/render/texture_cache.h"

namespace kiln {

class Camera;
class Engine;
class Renderer;

struct RenderTarget {
  gl::Name framebuffer = 0;
  int width = 0, height = 0;
};

// Something that draws through the renderer each frame (the UI's canvas renderer).
class RenderPass {
 public:
  virtual ~RenderPass() = default;
  // After `camera` cleared its target and drew its meshes.
  virtual void DrawCamera(Renderer&, Camera&, const RenderTarget&) {}
  // After every camera, on the screen.
  virtual void DrawOverlay(Renderer&, const RenderTarget&) {}
};

class Renderer {
 public:
  Renderer(Engine& engine, std::unique_ptr<GlContext> context);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // A renderer on EGL's surfaceless platform; null with `error` set when there is no GL.
  static std::unique_ptr<Renderer> CreateHeadless(Engine& engine, std::string& error);

  // Draws one frame now (the engine's frame does this by itself).
  void Render();
  // Passes are not owned; a pass removes itself before it goes.
  void AddPass(RenderPass* pass);
  void RemovePass(RenderPass* pass);

  DrawBatch& batch() { return *batch_; }
  ShaderLibrary& shaders() { return *shaders_; }
  TextureCache& textures() { return *textures_; }
  GlContext& context() { return *context_; }
  Engine& engine() { return engine_; }

  // Waits until the GPU has done everything asked of it (for timing).
  void Finish();
  // Draw calls of the last frame rendered.
  int drawCalls() const { return lastDrawCalls_; }
  int frameCount() const { return frames_; }

  // The screen and the framebuffer of a render texture (made on first use).
  RenderTarget screenTarget();
  RenderTarget TargetOf(const RenderTexture& texture);
  // The colour texture of a render texture, for drawing it.
  gl::Name ColorTextureOf(const RenderTexture& texture);

  // A render texture from the pool: a free one of that size, or a new one. Give it back with
  // ReleaseTemporary; free ones unused for a while are dropped.
  std::shared_ptr<RenderTexture> GetTemporary(int width, int height, bool depth = true);
  void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
  int pooledTemporaries() const { return static_cast<int>(pool_.size()); }

  // Raised in every frame once everything is drawn and before the frame is presented: the
  // moment a window's screen can still be read back.
  Event<> framePresenting;

  // The screen's pixels as 8-bit RGBA, rows from the top.
  bool ReadScreen(std::vector<std::uint8_t>& rgba, int& width, int& height);
  // The same of any target (a render texture's: TargetOf).
  bool ReadPixels(const RenderTarget& target, std::vector<std::uint8_t>& rgba);
  bool SaveScreenshot(const std::string& path, std::string& error);

 private:
  struct Framebuffer {
    Weak<const RenderTexture> source;
    gl::Framebuffer fbo;
    gl::Texture color;
    gl::Renderbuffer depth;
    int width = 0, height = 0;
  };
  struct Pooled {
    std::shared_ptr<RenderTexture> texture;
    int lastUsed = 0;
  };
  Framebuffer MakeFramebuffer(int width, int height, bool depth);
  Framebuffer& FramebufferOf(const RenderTexture& texture);
  void Clear(const Camera& camera);
  void DrawMeshes(Camera& camera, const RenderTarget& target);
  void Sweep();

  Engine& engine_;
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<ShaderLibrary> shaders_;
  std::unique_ptr<TextureCache> textures_;
  std::unique_ptr<DrawBatch> batch_;
  Framebuffer screen_;  // headless only
  std::map<const RenderTexture*, Framebuffer> framebuffers_;
  std::vector<Pooled> pool_;
  std::vector<RenderPass*> passes_;
  Subscription frameHook_;
  int lastDrawCalls_ = 0;
  int frames_ = 0;
};

}  // namespace kiln
