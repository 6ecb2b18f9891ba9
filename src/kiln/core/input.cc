/*
 * Answers held, pressed and released by comparing two consecutive polls. BeginFrame moves the
 * current state into the previous one before it asks the source for the next, so the answers stay
 * the same until it runs again. The setters of ScriptedInput just store what a test wants; Poll
 * publishes that and moves each touch on by one phase.
 */
#include "kiln/core/input.h"

#include <algorithm>

namespace kiln {

bool Input::GetMouseButton(int button) const {
  return button >= 0 && button < 3 && frame_.mouseButtons[button];
}

bool Input::GetMouseButtonDown(int button) const {
  return GetMouseButton(button) && !previousButtons_[button];
}

bool Input::GetMouseButtonUp(int button) const {
  return button >= 0 && button < 3 && !frame_.mouseButtons[button] && previousButtons_[button];
}

// With a null source the mouse position stays, but keys, buttons and touches come up empty, so
// whatever was held reads as released in this frame.
void Input::BeginFrame(InputSource* source) {
  previous_ = held_;
  previousButtons_ = frame_.mouseButtons;
  InputFrame next;
  // Carried over first, so a source that doesn't set a position leaves the last one in place.
  next.mousePosition = frame_.mousePosition;
  if (source) source->Poll(next);
  frame_ = std::move(next);
  held_.reset();
  for (KeyCode k : frame_.keysHeld) {
    int i = static_cast<int>(k);
    if (i > 0 && i < kKeyCodeLimit) held_.set(i);
  }
  // Mouse buttons are entered as key codes too, so GetKey and anyKey see them.
  for (int b = 0; b < 3; ++b) {
    static constexpr KeyCode kMouse[3] = {KeyCode::Mouse0, KeyCode::Mouse1, KeyCode::Mouse2};
    if (frame_.mouseButtons[b]) held_.set(static_cast<int>(kMouse[b]));
  }
}

void ScriptedInput::Poll(InputFrame& frame) {
  frame.keysHeld = held_;
  // A tap of a key that is already held adds a duplicate, which the bitset absorbs: no new
  // key-down results.
  frame.keysHeld.insert(frame.keysHeld.end(), taps_.begin(), taps_.end());
  taps_.clear();
  frame.text = std::move(text_);
  text_.clear();
  frame.mousePosition = mouse_;
  frame.mouseButtons = buttons_;
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    Finger& f = it->second;
    // The final phase went out in the previous poll, so the finger goes now.
    if (f.reported &&
        (f.touch.phase == TouchPhase::Ended || f.touch.phase == TouchPhase::Canceled)) {
      it = fingers_.erase(it);
      continue;
    }
    Touch& t = f.touch;
    // The first poll reports Began at the starting position even if the finger has already moved
    // or ended; those wait for the next poll.
    if (f.reported) {
      // Taken before the position is overwritten: from (10, 10) to (15, 10) gives (5, 0). Several
      // moves between polls merge into one.
      t.deltaPosition = f.moved ? f.pending - t.position : Vector2{};
      if (f.moved) t.position = f.pending;
      // Canceled wins over Ended, and both win over Moved, though a last move still updates
      // position and delta.
      if (f.canceled)
        t.phase = TouchPhase::Canceled;
      else if (f.ending)
        t.phase = TouchPhase::Ended;
      else
        t.phase = f.moved ? TouchPhase::Moved : TouchPhase::Stationary;
      f.moved = false;
    }
    f.reported = true;
    frame.touches.push_back(t);
    ++it;
  }
}

void ScriptedInput::HoldKey(KeyCode key) {
  if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
}

void ScriptedInput::ReleaseKey(KeyCode key) {
  std::erase(held_, key);
}

void ScriptedInput::TapKey(KeyCode key) {
  taps_.push_back(key);
}

void ScriptedInput::SetMouseButton(int button, bool down) {
  if (button >= 0 && button < 3) buttons_[button] = down;
}

void ScriptedInput::BeginTouch(int fingerId, Vector2 position, int tapCount) {
  Finger f;
  f.touch.fingerId = fingerId;
  f.touch.position = f.pending = position;
  f.touch.tapCount = tapCount;
  f.touch.phase = TouchPhase::Began;
  // Beginning an id that is still down replaces that finger, and it starts over at Began.
  fingers_[fingerId] = f;
}

void ScriptedInput::MoveTouch(int fingerId, Vector2 position) {
  auto it = fingers_.find(fingerId);
  if (it == fingers_.end()) return;
  it->second.pending = position;
  it->second.moved = true;
}

void ScriptedInput::EndTouch(int fingerId) {
  auto it = fingers_.find(fingerId);
  if (it != fingers_.end()) it->second.ending = true;
}

void ScriptedInput::CancelTouch(int fingerId) {
  auto it = fingers_.find(fingerId);
  if (it != fingers_.end()) it->second.canceled = true;
}

}  // namespace kiln
