#pragma once
// The engine's object messaging: a platform integration (or `hearth run --platform-message`)
// sends a text to a method of a named object, and every component of that object that takes
// messages receives it. Main thread only.

#include <string_view>

namespace kiln {

class Engine;

// A component that takes object messages; `method` is the receiving method's name.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // Answers whether this component has a method of that name (and so took the message).
  virtual bool ReceiveMessage(std::string_view method, std::string_view text) = 0;
};

// Delivers `text` to `method` of the active object named `objectName`. Answers whether any
// component took it; when none did (or there is no such object) a warning names the target.
bool SendObjectMessage(Engine& engine, std::string_view objectName, std::string_view method,
                       std::string_view text);

}  // namespace kiln
