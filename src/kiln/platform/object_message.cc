/*
 * Looks the target up by name and offers the text to its components that are MessageReceivers,
 * warning if none accepts.
 */
#include "kiln/platform/object_message.h"

#include <string>

#include "kiln/core/engine.h"

namespace kiln {

bool SendObjectMessage(Engine& engine, std::string_view objectName, std::string_view method,
                       std::string_view text) {
  bool taken = false;
  if (GameObject* target = engine.Find(objectName)) {
    // ReceiveMessage stands left of `||`, so later receivers are still called after one has taken
    // the message.
    for (Component* c : target->GetComponents<Component>())
      if (auto* receiver = dynamic_cast<MessageReceiver*>(c))
        taken = receiver->ReceiveMessage(method, text) || taken;
  }
  if (!taken)
    engine.log().Warning("SendMessage " + std::string(method) + " to " + std::string(objectName) +
                         " has no receiver!");
  return taken;
}

}  // namespace kiln
