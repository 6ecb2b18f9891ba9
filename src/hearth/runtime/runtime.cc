#include "hearth/runtime/runtime.h"

#include "kiln/core/engine.h"

namespace hearth {
namespace {
thread_local Runtime* current = nullptr;
}

Runtime::Runtime(kiln::Engine& engine, Settings settings)
    : Runtime(engine.log(), std::move(settings)) {
  engine_ = &engine;
}

Runtime::Runtime(kiln::Log& log, Settings settings)
    : log_(log), settings_(std::move(settings)), previous_(current) {
  current = this;
}

Runtime::~Runtime() {
  while (!order_.empty()) order_.pop_back();
  states_.clear();
  current = previous_;
}

Runtime& Runtime::Current() {
  assert(current && "no hearth::Runtime exists on this thread");
  return *current;
}

bool Runtime::HasCurrent() {
  return current != nullptr;
}

}  // namespace hearth
