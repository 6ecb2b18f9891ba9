#pragma once
// The platform SDK's messages of a run (`hearth run --platform-message TEXT`): each is sent to
// "GameManager"/"OnMessage" through the engine's object messaging at the start of its frame —
// frame N of the run (1-based), the first frame at or after S seconds of the run, or, when
// neither is given, the first frame in which `ready` answers true (the client: the boot handed
// over and the scripts are running). Each is sent
// once and logged ("platform message at frame N: TEXT"). Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "kiln/core/event.h"

namespace kiln {
class Engine;
}

namespace hearth::cli {

struct PlatformMessage {
  std::string text;
  int frame = 0;        // 0: not by frame
  double seconds = -1;  // < 0: not by time
  bool sent = false;
};

class PlatformMessages {
 public:
  PlatformMessages(kiln::Engine& engine, std::vector<PlatformMessage> messages,
                   std::function<bool()> ready);
  // Why each message that was never sent was not, for the run's error output.
  std::vector<std::string> Unsent() const;

 private:
  void Pump();

  kiln::Engine& engine_;
  std::vector<PlatformMessage> messages_;
  std::function<bool()> ready_;
  double start_ = 0;
  int frame_ = 0;
  kiln::Subscription hook_;
};

}  // namespace hearth::cli
