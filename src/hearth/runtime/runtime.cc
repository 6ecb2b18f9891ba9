#include "hearth/runtime/runtime.h"

#include <atomic>

#include "kiln/core/engine.h"

namespace hearth {
namespace {
thread_local Runtime* current = nullptr;
}

Runtime::Runtime(kiln::Engine& engine, Settings settings)
    : Runtime(engine.log(), std::move(settings)) {
  engine_ = &engine;
  engineGone_ = engine.shutDownEvent.Subscribe([this] { engine_ = nullptr; });
}

Runtime::Runtime(kiln::Log& log, Settings settings)
    : log_(log), settings_(std::move(settings)), previous_(current) {
  current = this;
}

Runtime::~Runtime() {
  // The engine's objects and routines reach this runtime's state when they end, so they end
  // first, while the state is whole and this runtime is still current.
  if (engine_) engine_->Shutdown();
  while (!order_.empty()) order_.pop_back();
  slots_.clear();
  current = previous_;
}

std::size_t Runtime::NextSlot() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

Runtime& Runtime::Current() {
  assert(current && "no hearth::Runtime exists on this thread");
  return *current;
}

bool Runtime::HasCurrent() {
  return current != nullptr;
}

}  // namespace hearth
