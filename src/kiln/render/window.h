#pragma once
// An SDL2 window with an OpenGL ES 3.0 context, and the input source its events feed: the
// left mouse button is touch 0 (and mouse button 0), a real touch is a touch by its finger,
// keys map to `KeyCode`s (Escape is the back key). Closing the window asks the engine to quit
// through `closeRequested`. It also reaches the desktop's clipboard. Main thread only; one window
// per process.

#include <array>
#include <map>
#include <memory>
#include <string>

#include "kiln/core/input.h"
#include "kiln/render/gl_context.h"

struct SDL_Window;

namespace kiln {

class Window final : public GlContext, public InputSource {
 public:
  // Null with `error` set when there is no display or no OpenGL ES 3 context.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height,
                                      std::string& error);
  ~Window() override;

  int screenFramebuffer() const override { return 0; }
  void Present() override;
  int drawableWidth() const override;
  int drawableHeight() const override;

  // Pumps the window's events into the frame that starts.
  void Poll(InputFrame& frame) override;
  bool closeRequested() const { return closeRequested_; }

  // The desktop's clipboard text (through SDL's video, which the window keeps up); empty when
  // it holds no text. Setting it answers false when the desktop refused.
  std::string ClipboardText() const;
  bool SetClipboardText(const std::string& text);

 private:
  Window() = default;
  void Track(int finger, TouchPhase phase, Vector2 at);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool closeRequested_ = false;
  Vector2 mouse_;
  std::array<bool, 3> buttons_{};
  std::map<int, bool> held_;  // KeyCode → held
  std::string text_;          // typed since the last poll
  struct Finger {
    Touch touch;
    Vector2 reported;    // the position the last frame reported
    bool fresh = false;  // began this frame
    bool moved = false;
    bool ending = false;
  };
  std::map<int, Finger> fingers_;
};

}  // namespace kiln
