/*
 * Draws a run's frames into a window, offscreen or not at all, and saves screenshots from the
 * renderer's framePresenting event. Prepare opens the window, Attach hands it to the renderer,
 * Finish settles the shots still open, and Detach tears down. Finish needs the renderer, so it
 * must come before Detach.
 */
#include "hearth/client_drawing.h"

#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"
#include "kiln/render/renderer.h"
#include "kiln/render/window.h"
#include "kiln/ui/canvas_renderer.h"
#include "kiln/ui/default_font.h"

namespace hearth::cli {
namespace {

// The desktop's clipboard while the window is open; what was set stays readable should the
// desktop refuse it.
class WindowClipboard final : public kiln::Clipboard {
 public:
  explicit WindowClipboard(kiln::Window& window) : window_(window) {}
  std::string Get() const override {
    std::string text = window_.ClipboardText();
    // An empty answer from the desktop counts as no text: after a refused Set("abc") this returns
    // "abc" until the desktop holds something.
    return text.empty() ? fallback_ : text;
  }
  void Set(std::string text) override {
    // A successful set clears the fallback, so text refused earlier cannot resurface.
    fallback_ = window_.SetClipboardText(text) ? std::string() : std::move(text);
  }

 private:
  kiln::Window& window_;
  std::string fallback_;
};

}  // namespace

std::unique_ptr<ClientDrawing> ClientDrawing::Prepare(DrawMode mode, kiln::Screen screen,
                                                      std::string& error) {
  std::unique_ptr<ClientDrawing> d(new ClientDrawing());
  d->mode_ = mode;
  d->screen_ = screen;
  if (mode == DrawMode::Window) {
    d->window_ = kiln::Window::Open("Hearth", screen.width, screen.height, error);
    if (!d->window_) return nullptr;
    // This raw pointer keeps input() working after Attach moves window_ into the renderer.
    d->windowInput_ = d->window_.get();
  }
  return d;
}

ClientDrawing::~ClientDrawing() {
  Detach();
}

kiln::InputSource* ClientDrawing::input() {
  return windowInput_;
}

void ClientDrawing::Attach(kiln::Engine& engine, std::vector<Screenshot> screenshots) {
  screenshots_ = std::move(screenshots);
  engine.screen() = screen_;
  if (mode_ == DrawMode::Off) {
    if (!screenshots_.empty()) errors_.push_back("no screenshots with --no-render");
    return;
  }
  std::string error;
  if (window_) {
    engine.screen() = {window_->drawableWidth(), window_->drawableHeight()};
    // The clipboard and quit hook need the window itself, since window_ is null once the renderer
    // takes it below.
    kiln::Window* window = window_.get();
    Platform().clipboard = std::make_shared<WindowClipboard>(*window);
    ownsClipboard_ = true;
    quitHook_ = engine.earlyUpdate.Subscribe([window, &engine] {
      if (window->closeRequested()) engine.application().Quit();
    });
    renderer_ = std::make_unique<kiln::Renderer>(engine, std::move(window_));
  } else {
    renderer_ = kiln::Renderer::CreateHeadless(engine, error);
    // A missing renderer is only a warning to the run; it becomes an error when screenshots were
    // asked for.
    if (!renderer_) {
      engine.log().Warning("drawing is off: " + error);
      if (!screenshots_.empty()) errors_.push_back("no screenshots without OpenGL ES: " + error);
      return;
    }
  }
  auto font = kiln::LoadDefaultUiFont(error);
  if (!font) engine.log().Warning("texts without a font are not drawn: " + error);
  ui_ = std::make_unique<kiln::CanvasRenderer>(*renderer_, std::move(font));
  presenting_ = renderer_->framePresenting.Subscribe([this] {
    // A `when` condition overrides the frame number; otherwise frame 3 is taken when the count
    // reaches 3, and frame 0 is left to Finish.
    for (Screenshot& s : screenshots_)
      if (!s.taken && (s.when ? s.when() : s.frame == renderer_->frameCount())) Take(s);
  });
}

void ClientDrawing::Take(Screenshot& shot) {
  // Marked before saving, so a failed save is reported once and not tried again on later frames.
  shot.taken = true;
  std::string error;
  if (!renderer_->SaveScreenshot(shot.path, error)) errors_.push_back(error);
}

std::vector<std::string> ClientDrawing::Finish() {
  // Without a renderer, Attach has already recorded the screenshot error.
  if (renderer_) {
    bool pending = false;
    for (const Screenshot& s : screenshots_) {
      if (s.taken) continue;
      if (s.when)
        errors_.push_back(s.path + ": the moment did not come in the run");
      else if (s.frame > 0)
        errors_.push_back(s.path + ": the run ended before frame " + std::to_string(s.frame));
      else
        pending = true;
    }
    if (pending) {
      // The last frame drawn again, read before it is presented.
      presenting_ = renderer_->framePresenting.Subscribe([this] {
        for (Screenshot& s : screenshots_)
          if (!s.taken && !s.when && s.frame == 0) Take(s);
      });
      renderer_->Render();
    }
  }
  return errors_;
}

// Runs again from the destructor; the cleared flag and pointers make a second call do nothing.
void ClientDrawing::Detach() {
  if (ownsClipboard_ && Runtime::HasCurrent()) {
    // The window goes: its text stays, in the process.
    auto kept = std::make_shared<kiln::InProcessClipboard>();
    // Must read the text while the renderer still owns the window that the clipboard refers to.
    kept->Set(Platform().clipboard->Get());
    Platform().clipboard = std::move(kept);
  }
  ownsClipboard_ = false;
  // The handlers capture `this` and the window, so they are dropped before the objects they use;
  // ui_ likewise goes before the renderer it was built on.
  presenting_ = {};
  quitHook_ = {};
  ui_.reset();
  renderer_.reset();
  window_.reset();
  windowInput_ = nullptr;
}

}  // namespace hearth::cli
