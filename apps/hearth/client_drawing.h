#pragma once
// What `hearth run` draws with: nothing (`--no-render`), a headless renderer (the default;
// when the machine has no GL it logs so once and the run goes on undrawn), or a window
// (`--window`), whose input feeds the engine. Screenshots are taken at chosen frames, or of
// the last frame once the run ends. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiln/core/event.h"
#include "kiln/core/gui.h"
#include "kiln/core/input.h"

namespace kiln {
class CanvasRenderer;
class Engine;
class Renderer;
class Window;
}  // namespace kiln

namespace hearth::cli {

enum class DrawMode { Off, Headless, Window };

struct Screenshot {
  std::string path{};
  int frame = 0;  // 1-based; 0: the last frame of the run (unless `when` is set)
  // Set: the first frame at whose end this answers true.
  std::function<bool()> when{};
  bool taken = false;
};

class ClientDrawing {
 public:
  // Opens the window, if asked for, before the engine exists: it is the engine's input.
  // `screen` is the window's size, or the engine's screen when drawing headless. Null with
  // `error` set when the window cannot open.
  static std::unique_ptr<ClientDrawing> Prepare(DrawMode mode, kiln::Screen screen,
                                                std::string& error);
  ~ClientDrawing();

  kiln::InputSource* input();
  // Starts drawing the engine's frames, taking the screenshots as their frames come.
  void Attach(kiln::Engine& engine, std::vector<Screenshot> screenshots);
  // Takes the last-frame screenshots; answers the errors of every screenshot of the run.
  std::vector<std::string> Finish();
  // Drops the renderer (before the engine goes).
  void Detach();

 private:
  ClientDrawing() = default;
  void Take(Screenshot& shot);

  DrawMode mode_ = DrawMode::Off;
  kiln::Screen screen_;
  std::unique_ptr<kiln::Window> window_;  // until the renderer owns it
  kiln::Window* windowInput_ = nullptr;
  std::unique_ptr<kiln::Renderer> renderer_;
  std::unique_ptr<kiln::CanvasRenderer> ui_;
  std::vector<Screenshot> screenshots_;
  std::vector<std::string> errors_;
  kiln::Subscription presenting_, quitHook_;
  bool ownsClipboard_ = false;  // the runtime's clipboard is the window's
};

}  // namespace hearth::cli
