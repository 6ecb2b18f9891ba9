#pragma once
// Input as components see it for the current frame: touches with phase and tap count, the
// mouse, and keys (held, went down this frame, went up this frame). The frame loop fills it
// once per frame from an `InputSource`; `ScriptedInput` is a source that tests drive by hand.
// Main thread only.

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/math.h"

namespace kiln {

enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Alpha0 = 48,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  A = 97,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Delete = 127,
  UpArrow = 256,
  DownArrow,
  RightArrow,
  LeftArrow,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  Menu,
  Mouse0 = 320,
  Mouse1,
  Mouse2,
};
inline constexpr int kKeyCodeLimit = 384;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  float deltaTime = 0;
  int tapCount = 1;
  TouchPhase phase = TouchPhase::Began;
};

// What a source reports for one frame.
struct InputFrame {
  std::vector<Touch> touches;
  Vector2 mousePosition;
  std::array<bool, 3> mouseButtons{};
  std::vector<KeyCode> keysHeld;
  // Text typed during the frame, UTF-8, with '\b' for each backspace and '\n' for each
  // return (key repeats included), in the order typed.
  std::string text;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Fills the state of the frame that is starting.
  virtual void Poll(InputFrame& frame) = 0;
};

class Input {
 public:
  int touchCount() const { return static_cast<int>(frame_.touches.size()); }
  // Precondition: 0 <= index < touchCount().
  const Touch& GetTouch(int index) const { return frame_.touches.at(index); }
  const std::vector<Touch>& touches() const { return frame_.touches; }
  bool touchSupported() const { return true; }

  Vector2 mousePosition() const { return frame_.mousePosition; }
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;

  bool GetKey(KeyCode key) const { return Bit(held_, key); }
  bool GetKeyDown(KeyCode key) const { return Bit(held_, key) && !Bit(previous_, key); }
  bool GetKeyUp(KeyCode key) const { return !Bit(held_, key) && Bit(previous_, key); }
  bool anyKey() const { return held_.any(); }
  bool anyKeyDown() const { return (held_ & ~previous_).any(); }
  // What was typed this frame (see InputFrame::text).
  const std::string& inputString() const { return frame_.text; }

 private:
  friend class Engine;
  using Keys = std::bitset<kKeyCodeLimit>;
  static bool Bit(const Keys& k, KeyCode key) {
    int i = static_cast<int>(key);
    return i > 0 && i < kKeyCodeLimit && k.test(i);
  }
  void BeginFrame(InputSource* source);

  InputFrame frame_;
  std::array<bool, 3> previousButtons_{};
  Keys held_, previous_;
};

// A source driven by a test. Keys and buttons stay as set; `TapKey` holds a key for exactly
// one frame. Touches move through their phases by themselves: Began, then Stationary (or
// Moved after MoveTouch), then Ended or Canceled for one frame, then gone.
class ScriptedInput final : public InputSource {
 public:
  void Poll(InputFrame& frame) override;

  void HoldKey(KeyCode key);
  void ReleaseKey(KeyCode key);
  void TapKey(KeyCode key);
  // Text (UTF-8; '\b' backspace, '\n' return) that the next frame reports as typed.
  void TypeText(std::string_view text) { text_ += text; }
  void SetMousePosition(Vector2 p) { mouse_ = p; }
  void SetMouseButton(int button, bool down);

  void BeginTouch(int fingerId, Vector2 position, int tapCount = 1);
  void MoveTouch(int fingerId, Vector2 position);
  void EndTouch(int fingerId);
  void CancelTouch(int fingerId);

 private:
  struct Finger {
    Touch touch;
    Vector2 pending;
    bool moved = false;
    bool ending = false;
    bool canceled = false;
    bool reported = false;
  };
  std::vector<KeyCode> held_, taps_;
  std::string text_;
  Vector2 mouse_;
  std::array<bool, 3> buttons_{};
  std::map<int, Finger> fingers_;
};

}  // namespace kiln
