/*
 * Brings up an OpenGL ES 3 context with no window or surface, in the order EGL needs: display,
 * initialization, configuration, API, context, make current. A step that fails fills the error
 * text, undoes the earlier steps and returns null. On success the display and context pass to a
 * HeadlessContext, whose destructor takes them down again.
 */
#include "kiln/render/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "kiln/render/gl.h"

namespace kiln {

namespace {

class HeadlessContext final : public GlContext {
 public:
  HeadlessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~HeadlessContext() override {
    // The context is released first, because EGL puts off destroying one that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
  int screenFramebuffer() const override { return -1; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

// Reading the EGL error also resets it, and any later EGL call replaces it, so this has to run
// right after the failed call and before any cleanup.
std::string EglError(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

}  // namespace

void PinGlDriver() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        // RTLD_NOLOAD only finds a library that is already loaded, and RTLD_NODELETE then keeps it
        // mapped whatever is closed later. Returning 0 lets the walk go on to the next library.
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                     std::strstr(name, "_mesa.so") || std::strstr(name, "libLLVM")))
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}

std::string GlContext::rendererName() const {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // GL answers null when no context is current; that becomes an empty string.
  return name ? name : "";
}

std::unique_ptr<GlContext> CreateHeadlessContext(std::string& error) {
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return nullptr;
  }
  EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    error = EglError("eglGetPlatformDisplayEXT(surfaceless)");
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    error = EglError("eglInitialize");
    return nullptr;
  }
  // The surface type is spelled out because EGL otherwise asks for configurations that can draw to
  // windows.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Finding no match still counts as success in EGL, so the count is checked too, and the message
  // carries no error code.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
    error = "EGL has no OpenGL ES 3 configuration";
    eglTerminate(display);
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    error = EglError("eglBindAPI");
    eglTerminate(display);
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    error = EglError("eglCreateContext");
    eglTerminate(display);
    return nullptr;
  }
  // With no surface there is no default framebuffer to draw into, which is why screenFramebuffer
  // answers -1.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = EglError("eglMakeCurrent");
    eglDestroyContext(display, context);
    eglTerminate(display);
    return nullptr;
  }
  PinGlDriver();
  return std::make_unique<HeadlessContext>(display, context);
}

}  // namespace kiln
