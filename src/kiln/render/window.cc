/*
 * Opens an SDL window with an OpenGL ES 3.0 context and turns SDL events into per-frame input.
 * `Open` builds the window in steps and leaves cleanup after a failed step to the destructor.
 * `Poll` drains the event queue into state that outlives the call: mouse, buttons, held keys,
 * typed text and fingers. `Track` records finger changes as flags, and the end of `Poll` turns
 * those flags into one phase per finger. A press and its release therefore reach the engine in
 * separate frames even when both events arrive together.
 */
#include "kiln/render/window.h"

#include <SDL2/SDL.h>

#include <vector>

namespace kiln {

namespace {

// The letter, digit and function key ranges are mapped by offset, so `KeyCode` must keep each
// range contiguous and in SDL's order: `SDLK_c` is 2 past `SDLK_a` and becomes `A` + 2. Keys
// without a mapping give `None`, which `Poll` does not record as held.
KeyCode ToKeyCode(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(int(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(int(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(int(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return KeyCode::Escape;
    case SDLK_RETURN:
      return KeyCode::Return;
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_DELETE:
      return KeyCode::Delete;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_HOME:
      return KeyCode::Home;
    case SDLK_END:
      return KeyCode::End;
    case SDLK_PAGEUP:
      return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
      return KeyCode::PageDown;
    case SDLK_INSERT:
      return KeyCode::Insert;
    case SDLK_LSHIFT:
      return KeyCode::LeftShift;
    case SDLK_RSHIFT:
      return KeyCode::RightShift;
    case SDLK_LCTRL:
      return KeyCode::LeftControl;
    case SDLK_RCTRL:
      return KeyCode::RightControl;
    case SDLK_LALT:
      return KeyCode::LeftAlt;
    case SDLK_RALT:
      return KeyCode::RightAlt;
    case SDLK_MENU:
      return KeyCode::Menu;
    default:
      return KeyCode::None;
  }
}

// Mouse-driven touches use finger 0; real touches are numbered from 1 on.
constexpr int kMouseFinger = 0;

}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height,
                                     std::string& error) {
  // SDL counts the uses of each subsystem, so this start is matched by the quit in the destructor.
  // On failure no `Window` exists yet and no quit runs.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return nullptr;
  }
  // The context attributes must be set before the window is created, because SDL uses them to
  // choose the window's pixel format.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);  // UI masks
  // From here on, an early return destroys `w`, whose destructor releases whatever has been
  // created so far.
  std::unique_ptr<Window> w(new Window());
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!w->window_) {
    error = std::string("SDL cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) {
    error = std::string("SDL has no OpenGL ES 3 context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->window_, w->context_);
  PinGlDriver();
  SDL_GL_SetSwapInterval(0);  // the engine paces frames itself
  SDL_StartTextInput();       // typed text reaches kiln input as text events
  return w;
}

// Either pointer is null when `Open` stopped early. The context goes before the window it was
// created for, and SDL's video last.
Window::~Window() {
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

std::string Window::ClipboardText() const {
  if (!SDL_HasClipboardText()) return {};
  // SDL hands over a buffer that the caller must release with `SDL_free`, so the text is copied
  // out first.
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

bool Window::SetClipboardText(const std::string& text) {
  return SDL_SetClipboardText(text.c_str()) == 0;
}

void Window::Present() {
  SDL_GL_SwapWindow(window_);
}

// The size is in pixels of the GL drawable, which can differ from the window size SDL reports on
// scaled displays.
int Window::drawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int Window::drawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return h;
}

// Records one finger event for the next report. A begin replaces the finger's old entry; a move or
// end for a finger that is not tracked is ignored. An end only sets a flag, so the entry stays
// until `Poll` has reported `Ended`.
void Window::Track(int finger, TouchPhase phase, Vector2 at) {
  if (phase == TouchPhase::Began) {
    Finger& f = fingers_[finger];
    f = {};
    f.touch.fingerId = finger;
    f.touch.position = at;
    f.reported = at;
    f.fresh = true;
    return;
  }
  auto it = fingers_.find(finger);
  if (it == fingers_.end()) return;
  // `moved` stays set until a report, so a finger that moves and returns within one frame still
  // shows as `Moved`, with a zero delta.
  if (!(it->second.touch.position == at)) it->second.moved = true;
  it->second.touch.position = at;
  if (phase == TouchPhase::Ended) it->second.ending = true;
}

void Window::Poll(InputFrame& frame) {
  const float height = float(drawableHeight());
  // Screen coordinates have y up from the lower edge.
  auto at = [height](float x, float y) { return Vector2{x, height - y}; };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closeRequested_ = true;
        break;
      case SDL_MOUSEMOTION:
        // SDL also synthesizes mouse events from touches. Those are skipped here and below, or one
        // touch would be tracked both as its finger and as the mouse finger.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        mouse_ = at(float(e.motion.x), float(e.motion.y));
        // Mouse motion counts as a touch only while the left button is down.
        if (buttons_[0]) Track(kMouseFinger, TouchPhase::Moved, mouse_);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        mouse_ = at(float(e.button.x), float(e.button.y));
        int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                     : e.button.button == SDL_BUTTON_RIGHT  ? 1
                     : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        // Other buttons have no slot in `buttons_`, although the pointer position above is still
        // updated.
        if (button < 0) break;
        buttons_[button] = down;
        if (button == 0) Track(kMouseFinger, down ? TouchPhase::Began : TouchPhase::Ended, mouse_);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const float w = float(drawableWidth());
        // SDL gives touch positions as fractions of the window. On an 800 by 600 drawable, (0.25,
        // 0.25) becomes (200, 450) once y is flipped.
        Vector2 p{e.tfinger.x * w, height - e.tfinger.y * height};
        // A non-negative id lands in 1..1000, clear of the mouse finger 0: id 2003 becomes finger
        // 4.
        int finger = 1 + static_cast<int>(e.tfinger.fingerId % 1000);
        Track(finger,
              e.type == SDL_FINGERDOWN ? TouchPhase::Began
              : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                       : TouchPhase::Moved,
              p);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (KeyCode k = ToKeyCode(e.key.keysym.sym); k != KeyCode::None)
          held_[int(k)] = e.type == SDL_KEYDOWN;
        // Editing keys reach text entry with their repeats, in order with the typed text.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) text_ += '\b';
        if (e.type == SDL_KEYDOWN &&
            (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER))
          text_ += '\n';
        break;
      case SDL_TEXTINPUT:
        text_ += e.text.text;
        break;
      default:
        break;
    }
  }

  frame.mousePosition = mouse_;
  frame.mouseButtons = buttons_;
  frame.text = std::move(text_);
  // A moved-from string has unspecified contents, so it is cleared before the next poll appends to
  // it.
  text_.clear();
  frame.keysHeld.clear();
  // Held keys are state, not events: a key is listed in each frame until its key-up arrives.
  for (auto& [key, down] : held_)
    if (down) frame.keysHeld.push_back(static_cast<KeyCode>(key));
  frame.touches.clear();
  std::vector<int> gone;
  for (auto& [id, f] : fingers_) {
    Touch t = f.touch;
    // The delta is measured from the last reported position, so several motion events in one frame
    // add up to one delta.
    t.deltaPosition = t.position - f.reported;
    f.reported = t.position;
    // The order of these tests matters: `fresh` wins over `ending`, and `ending` stays set for the
    // next frame. `ending` in turn wins over `moved`, so a final movement is carried by the delta
    // of the `Ended` touch.
    if (f.fresh) {
      // A press released within one frame still shows as Began, then Ended next frame.
      t.phase = TouchPhase::Began;
      f.fresh = false;
      f.moved = false;
    } else if (f.ending) {
      t.phase = TouchPhase::Ended;
      gone.push_back(id);
    } else if (f.moved) {
      t.phase = TouchPhase::Moved;
      f.moved = false;
    } else {
      t.phase = TouchPhase::Stationary;
    }
    frame.touches.push_back(t);
  }
  // Erasing inside the loop above would invalidate the iterator it stands on.
  for (int id : gone) fingers_.erase(id);
}

}  // namespace kiln
