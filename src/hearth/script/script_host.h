#pragma once
// Runs one Lua file in the client's Lua machine on a real engine frame loop: the manager
// object "GameManager" with the network pump from the first frame, the script host's start
// routine, then the file as the main chunk; its globals Update/LateUpdate/FixedUpdate get the
// frame ticks. The run ends when the script calls kiln.Application.Quit(), when a limit is
// reached, or at the first script error (main chunk, tick or network callback), which is
// logged with its traceback. Main thread only; one run at a time per thread.

#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/log.h"

namespace kiln {
class Clock;
}

namespace hearth {

struct ScriptRunOptions {
  std::string file;
  int frames = 0;      // 0: no limit
  double seconds = 0;  // 0: no limit
  int fps = 60;        // frame cap; 0: none
  std::string settingsFile;
  std::string dataDir;  // writable; the key-value store and updated script bundles live here
  // A package root: its settings.json is read (under settingsFile), the asset registry is
  // initialized over it and dataDir (its manifests loaded before the file runs) and dotted
  // modules come from its script bundles. Needs dataDir. Empty: the file's own directory is
  // the package root and bundles are read from there directly.
  std::string packageDir;
  std::vector<std::string> args;  // the global `arg`: arg[0] is the file, arg[1..] these
  kiln::Clock* clock = nullptr;   // not owned; null: the real clock
  bool logToStderr = true;
  kiln::LogType stderrLevel = kiln::LogType::Log;  // the least severe entries stderr shows
};

// Whether a logged error is one the script machine reports for a failed script (a tick, a
// network callback, a chunk).
[[nodiscard]] bool IsScriptError(std::string_view text);

// 0 after a quit or a limit, 1 after a script error, 2 when the run cannot start (the reason
// is written to standard error).
[[nodiscard]] int RunScript(const ScriptRunOptions& options);

}  // namespace hearth
