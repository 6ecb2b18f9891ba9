#pragma once
// What decides how a `hearth run` ends besides its limits: the update quitting (a failure or a
// cancel that quits), the main script "Game.Game" failing to load, the content server having no
// content for the client's platform, the unattended dialogs giving up, and (strict) any script
// error logged. The first such failure is kept, and the application is asked to quit, so a run
// used as a check in CI ends at once with its reason. Its quit and game-failure hooks go to
// InstallClientServices; it lives no longer than the engine. Main thread only.

#include <optional>
#include <string>

#include "kiln/core/log.h"

namespace kiln {
class Engine;
}

namespace hearth::cli {

class RunWatch {
 public:
  RunWatch(kiln::Engine& engine, bool strict);
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  // Records `why` (the first failure wins) and asks the application to quit.
  void Fail(const std::string& why);
  // The client's hooks that end the run: the update quitting, the main script failing.
  void UpdateQuit();
  void GameFailed(const std::string& why);
  // The first failure, or nothing when the run ended by itself or at a limit.
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

 private:
  void OnLog(std::string_view text, kiln::LogType type);

  kiln::Engine& engine_;
  bool strict_;
  std::optional<std::string> failure_;
  kiln::Log::Subscription log_;
};

// Whether a logged fetch error is the server's 404 for the "version" file of `cdnUrl`: then the
// server holds no content for the client's platform.
[[nodiscard]] bool IsMissingPlatformContent(std::string_view logLine, std::string_view cdnUrl);

}  // namespace hearth::cli
