#pragma once
// Where GL calls go: a current OpenGL ES 3.0 context and the surface it presents to.
// `CreateHeadlessContext` takes one from EGL on Mesa's surfaceless platform (no display, no
// device: the software rasterizer), so headless runs and tests draw through the same code as
// a window does (see window.h). One context per thread; main thread only.

#include <memory>
#include <string>

namespace kiln {

class GlContext {
 public:
  virtual ~GlContext() = default;
  // The framebuffer the screen is: 0 for a window, none (-1) for a headless context, whose
  // screen the renderer keeps in a framebuffer of its own.
  virtual int screenFramebuffer() const = 0;
  // Shows the frame drawn into the screen framebuffer (a window swaps; headless does nothing).
  virtual void Present() {}
  // The size of the drawable in pixels; 0 × 0 when the context has no surface.
  virtual int drawableWidth() const { return 0; }
  virtual int drawableHeight() const { return 0; }
  // "llvmpipe (...)" and the like.
  std::string rendererName() const;
};

// Called once a GL driver is loaded (by CreateHeadlessContext and Window::Open). In sanitizer
// builds it keeps the driver's libraries loaded for the rest of the process, so that the
// display can be closed (which ends the driver's threads, on which the leak checker has
// crashed at exit) and what the driver keeps is still attributed to it by name.
void PinGlDriver();

// Null with `error` set when EGL has no OpenGL ES 3 context to give.
std::unique_ptr<GlContext> CreateHeadlessContext(std::string& error);

}  // namespace kiln
