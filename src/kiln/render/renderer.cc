/*
 * Runs the frame: sweep dead resources, clear the screen, draw each camera into its target, then
 * overlays, GUI and presentation. Meshes are transformed on the CPU and go through the one batch
 * that the passes share. Framebuffers for render textures are made lazily and kept in a map by
 * address, while the pool keeps released temporaries, and so their framebuffers, alive for reuse.
 * Making a framebuffer changes the GL binding, so a target is always resolved before it is bound.
 */
#include "kiln/render/renderer.h"

#include <algorithm>

#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/render/gl.h"
#include "kiln/render/mesh.h"
#include "kiln/render/png_writer.h"

// The GL driver and the window system keep allocations for the life of the process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its name, so the name and the C linkage must stay.
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libicuuc\n"
         "leak:libSDL2\nleak:libX11\nleak:libdbus\nleak:swrast_dri\nleak:libglapi\n";
}
#endif

namespace kiln {

namespace {
// Frames a free temporary render texture stays in the pool unused.
constexpr int kPoolFrames = 30;
}  // namespace

// Members are built in declaration order, which puts shaders_ and textures_ before the batch_ that
// is made from them.
Renderer::Renderer(Engine& engine, std::unique_ptr<GlContext> context)
    : engine_(engine),
      context_(std::move(context)),
      shaders_(std::make_unique<ShaderLibrary>(engine.log())),
      textures_(std::make_unique<TextureCache>()),
      batch_(std::make_unique<DrawBatch>(*shaders_, *textures_)) {
  frameHook_ = engine_.renderFrame.Subscribe([this] { Render(); });
}

Renderer::~Renderer() {
  // GL objects go while the context is still current.
  pool_.clear();
  // The batch goes before the caches it was built on, and the context goes last.
  framebuffers_.clear();
  screen_ = {};
  gui_ = {};
  batch_.reset();
  textures_.reset();
  shaders_.reset();
  context_.reset();
}

std::unique_ptr<Renderer> Renderer::CreateHeadless(Engine& engine, std::string& error) {
  auto context = CreateHeadlessContext(error);
  if (!context) return nullptr;
  return std::make_unique<Renderer>(engine, std::move(context));
}

void Renderer::AddPass(RenderPass* pass) {
  // Adding a pass twice has no effect, and passes draw in the order they were added.
  if (std::find(passes_.begin(), passes_.end(), pass) == passes_.end()) passes_.push_back(pass);
}

void Renderer::RemovePass(RenderPass* pass) {
  std::erase(passes_, pass);
}

// Leaves the new framebuffer, texture and renderbuffer bound, so callers must bind their own
// target afterwards. The colour storage is allocated without contents and has to be cleared or
// drawn before it is read.
Renderer::Framebuffer Renderer::MakeFramebuffer(int width, int height, bool depth) {
  Framebuffer f;
  f.width = width;
  f.height = height;
  f.fbo = gl::NewFramebuffer();
  f.color = gl::NewTexture();
  glBindTexture(GL_TEXTURE_2D, f.color.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  SetTextureSampling();
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo.get());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.color.get(), 0);
  // A target without depth still gets a stencil: the UI's masks need one in every target.
  f.depth = gl::NewRenderbuffer();
  glBindRenderbuffer(GL_RENDERBUFFER, f.depth.get());
  glRenderbufferStorage(GL_RENDERBUFFER, depth ? GL_DEPTH24_STENCIL8 : GL_STENCIL_INDEX8, width,
                        height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                            depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_STENCIL_ATTACHMENT,
                            GL_RENDERBUFFER, f.depth.get());
  return f;
}

RenderTarget Renderer::screenTarget() {
  // A negative screenFramebuffer means that the context has no screen of its own, and screen_
  // stands in for it. Otherwise the drawable size counts, with the engine's screen size as
  // fallback while either side is zero or less.
  if (context_->screenFramebuffer() >= 0) {
    int w = context_->drawableWidth(), h = context_->drawableHeight();
    if (w <= 0 || h <= 0) w = engine_.screen().width, h = engine_.screen().height;
    return {static_cast<gl::Name>(context_->screenFramebuffer()), w, h};
  }
  const int w = std::max(1, engine_.screen().width), h = std::max(1, engine_.screen().height);
  // A change of the engine's screen size replaces the framebuffer, and its old contents are lost.
  if (!screen_.fbo || screen_.width != w || screen_.height != h)
    screen_ = MakeFramebuffer(w, h, true);
  return {screen_.fbo.get(), w, h};
}

Renderer::Framebuffer& Renderer::FramebufferOf(const RenderTexture& texture) {
  auto it = framebuffers_.find(&texture);
  // The key is only an address, which a new render texture can reuse after an old one has died.
  // Comparing the weak source as well keeps the newcomer from inheriting a framebuffer of the
  // wrong size or depth.
  if (it == framebuffers_.end() || it->second.source.get() != &texture) {
    Framebuffer f = MakeFramebuffer(std::max(1, texture.width()), std::max(1, texture.height()),
                                    texture.hasDepth());
    f.source = Weak<const RenderTexture>(&texture);
    it = framebuffers_.insert_or_assign(&texture, std::move(f)).first;
  }
  return it->second;
}

RenderTarget Renderer::TargetOf(const RenderTexture& texture) {
  Framebuffer& f = FramebufferOf(texture);
  return {f.fbo.get(), f.width, f.height};
}

gl::Name Renderer::ColorTextureOf(const RenderTexture& texture) {
  return FramebufferOf(texture).color.get();
}

// Takes the first free texture that matches in size and depth and removes it from the pool, so no
// two callers share one. It is the same object as before, so its framebuffer is found again, old
// pixels included.
std::shared_ptr<RenderTexture> Renderer::GetTemporary(int width, int height, bool depth) {
  for (auto it = pool_.begin(); it != pool_.end(); ++it)
    if (it->texture->width() == width && it->texture->height() == height &&
        it->texture->hasDepth() == depth) {
      auto texture = std::move(it->texture);
      pool_.erase(it);
      return texture;
    }
  return std::make_shared<RenderTexture>(width, height, depth);
}

void Renderer::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
  if (!texture) return;
  // A second release of the same texture is ignored; two entries would let GetTemporary hand it
  // out twice.
  for (const Pooled& p : pool_)
    if (p.texture == texture) return;
  pool_.push_back({texture, frames_});
}

void Renderer::Sweep() {
  // The pool goes first, because dropping its reference can be what expires a framebuffer's source
  // in the next step. A texture released at frame 100 is still kept at frame 130 (30 is not more
  // than 30) and dropped at 131.
  std::erase_if(pool_, [this](const Pooled& p) { return frames_ - p.lastUsed > kPoolFrames; });
  std::erase_if(framebuffers_, [](const auto& e) { return e.second.source.expired(); });
  textures_->Sweep();
}

void Renderer::Clear(const Camera& camera) {
  GLbitfield bits = 0;
  switch (camera.clearFlags()) {
    case CameraClearFlags::Skybox:  // no sky here: the background colour stands in
    case CameraClearFlags::SolidColor: {
      const Color c = camera.backgroundColor();
      glClearColor(c.r, c.g, c.b, c.a);
      bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    }
    case CameraClearFlags::Depth:
      bits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    case CameraClearFlags::Nothing:
      break;
  }
  if (bits) glClear(bits);
}

void Renderer::DrawMeshes(Camera& camera, const RenderTarget& /*target*/) {
  std::vector<MeshRenderer*> renderers;
  for (MeshRenderer* r : engine_.FindObjectsOfType<MeshRenderer>())
    if (r->isActiveAndEnabled() && camera.Sees(r->gameObject()->layer())) renderers.push_back(r);
  if (renderers.empty()) return;
  // Stable, so renderers with equal order keep the sequence in which the engine listed them.
  std::stable_sort(renderers.begin(), renderers.end(),
                   [](auto* a, auto* b) { return a->sortingOrder() < b->sortingOrder(); });
  glEnable(GL_DEPTH_TEST);
  // With LEQUAL a later surface at exactly the same depth still draws over the earlier one.
  glDepthFunc(GL_LEQUAL);
  // The matrix holds projection and view only, since the vertices below are already in world
  // space. That lets meshes with different transforms go through one Begin.
  batch_->Begin(camera.projectionMatrix() * camera.worldToCameraMatrix(), "Unlit/Texture");
  std::vector<DrawVertex> vertices;
  std::vector<std::uint32_t> indices;
  for (MeshRenderer* r : renderers) {
    auto* filter = r->gameObject()->GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->mesh().get() : nullptr;
    // IsValid keeps an index beyond the vertex array from reaching the batch.
    if (!mesh || !mesh->IsValid() || mesh->triangles.empty()) continue;
    const Matrix4x4 model = r->transform()->localToWorldMatrix();
    vertices.assign(mesh->vertices.size(), DrawVertex{});
    for (size_t i = 0; i < mesh->vertices.size(); ++i) {
      const Vector3 p = model.MultiplyPoint3x4(mesh->vertices[i]);
      DrawVertex& v = vertices[i];
      v.x = p.x, v.y = p.y, v.z = p.z;
      // Mesh coordinates have v pointing up while the batch's run from the top row, so 0.25
      // becomes 0.75.
      if (i < mesh->uv.size()) v.u = mesh->uv[i].x, v.v = 1 - mesh->uv[i].y;
      if (i < mesh->colors.size()) SetVertexColor(v, mesh->colors[i]);
    }
    indices.assign(mesh->triangles.begin(), mesh->triangles.end());
    DrawState state;
    // Material and block are passed as raw pointers into the renderer, and nothing in this loop
    // modifies them before the flush below.
    state.material = r->material().get();
    state.block = r->propertyBlock().isEmpty() ? nullptr : &r->propertyBlock();
    const Texture2D* main = nullptr;
    // An entry in the block wins over the material's texture even when the entry holds null.
    if (auto it = r->propertyBlock().textures().find("_MainTex");
        it != r->propertyBlock().textures().end())
      main = it->second.get();
    else if (state.material)
      main = state.material->GetTexture("_MainTex").get();
    state.texture = textures_->Get(main);
    batch_->AddTriangles(state, vertices, indices);
  }
  batch_->Flush();
  // Passes, overlays and the GUI start with depth testing off, as Render set it up.
  glDisable(GL_DEPTH_TEST);
}

void Renderer::Render() {
  Sweep();
  batch_->ResetDrawCalls();
  glEnable(GL_BLEND);
  // Alpha has its own source factor so that blending onto an opaque target keeps it opaque: source
  // alpha 0.5 over 1 gives 0.5 + 1 * 0.5 = 1. With SRC_ALPHA there it would be 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);

  const RenderTarget screen = screenTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, screen.framebuffer);
  glViewport(0, 0, screen.width, screen.height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  for (Camera* camera : Camera::allCameras(engine_)) {
    // TargetOf may create a framebuffer and bind it, so it has to run before the bind below.
    const RenderTarget target =
        camera->targetTexture() ? TargetOf(*camera->targetTexture()) : screen;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    Clear(*camera);
    DrawMeshes(*camera, target);
    // Iterates over a copy, so a pass may call AddPass or RemovePass from its callback without
    // invalidating the loop. Such changes count from the next loop on.
    for (RenderPass* pass : std::vector<RenderPass*>(passes_))
      pass->DrawCamera(*this, *camera, target);
  }
  // The last camera may have left a render texture bound, and the overlays belong on the screen.
  glBindFramebuffer(GL_FRAMEBUFFER, screen.framebuffer);
  glViewport(0, 0, screen.width, screen.height);
  for (RenderPass* pass : std::vector<RenderPass*>(passes_)) pass->DrawOverlay(*this, screen);
  batch_->Flush();
  gui_.Draw(*batch_, engine_.gui(), screen);  // over everything
  lastDrawCalls_ = batch_->drawCalls();
  ++frames_;
  framePresenting.Invoke();
  context_->Present();
}

void Renderer::Finish() {
  glFinish();
}

bool Renderer::ReadScreen(std::vector<std::uint8_t>& rgba, int& width, int& height) {
  const RenderTarget screen = screenTarget();
  width = screen.width;
  height = screen.height;
  return ReadPixels(screen, rgba);
}

// Leaves the target's framebuffer bound; Render binds its own again at the start of a frame.
bool Renderer::ReadPixels(const RenderTarget& target, std::vector<std::uint8_t>& rgba) {
  const int width = target.width, height = target.height;
  rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) return false;
  // GL rows run from the bottom.
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<std::uint8_t> line(row);
  // Swaps rows from both ends towards the middle. With 5 rows, 0 and 4 then 1 and 3 change places,
  // and row 2 stays where it is.
  for (int y = 0; y < height / 2; ++y) {
    std::uint8_t* a = rgba.data() + static_cast<size_t>(y) * row;
    std::uint8_t* b = rgba.data() + static_cast<size_t>(height - 1 - y) * row;
    std::copy(a, a + row, line.begin());
    std::copy(b, b + row, a);
    std::copy(line.begin(), line.end(), b);
  }
  return true;
}

bool Renderer::SaveScreenshot(const std::string& path, std::string& error) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!ReadScreen(rgba, w, h)) {
    error = "cannot read the screen back";
    return false;
  }
  return WritePng(path, w, h, rgba, error);
}

}  // namespace kiln
