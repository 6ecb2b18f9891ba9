#pragma once
// The owner of the system's class-level state. Each subsystem keeps what the system treats as
// class-level (the version store, the registry's tables, pools, the Lua machine) in a state
// struct of its own, created on first use inside the current runtime and destroyed with it,
// so a test that makes a fresh runtime starts from nothing.
//
// Main thread only. Constructing a runtime makes it current until it is destroyed; nested
// runtimes restore the outer one. A runtime on an engine shuts the engine down (every object
// and routine ends) before its state goes; an engine destroyed first is forgotten, so either
// may go first.

#include <cassert>
#include <cstddef>
#include <memory>
#include <vector>

#include "hearth/runtime/settings.h"
#include "kiln/core/event.h"
#include "kiln/core/log.h"

namespace kiln {
class Engine;
}

namespace hearth {

class Runtime {
 public:
  // A runtime on an engine: its log, objects, frames and application.
  explicit Runtime(kiln::Engine& engine, Settings settings = {});
  // A runtime without an engine, for code that needs only the log and the settings.
  explicit Runtime(kiln::Log& log, Settings settings = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The current runtime. Precondition: one exists.
  static Runtime& Current();
  static bool HasCurrent();

  kiln::Log& log() { return log_; }
  // Null for a runtime made without an engine, and once its engine has shut down.
  kiln::Engine* engine() { return engine_; }
  const Settings& settings() const { return settings_; }
  Settings& mutableSettings() { return settings_; }

  // The state struct T of a subsystem, default-constructed on first use. T needs no base.
  // Hot paths reach their state every call, so the lookup is an index, not a hash.
  template <class T>
  T& State() {
    const std::size_t slot = SlotOf<T>();
    if (slot < slots_.size() && slots_[slot]) return static_cast<Holder<T>*>(slots_[slot])->value;
    return Create<T>(slot);
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    T value;
  };

  // Kept out of line so the lookup above stays small enough to inline.
  template <class T>
  [[gnu::noinline]] T& Create(std::size_t slot) {
    auto holder = std::make_unique<Holder<T>>();
    T& ref = holder->value;
    if (slot >= slots_.size()) slots_.resize(slot + 1, nullptr);
    slots_[slot] = holder.get();
    order_.push_back(std::move(holder));
    return ref;
  }

  // One number per state type, the same in every runtime; fixed once given.
  static std::size_t NextSlot();
  template <class T>
  static std::size_t SlotOf() {
    static const std::size_t slot = NextSlot();
    return slot;
  }

  kiln::Engine* engine_ = nullptr;
  kiln::Log& log_;
  Settings settings_;
  std::vector<HolderBase*> slots_;                  // by SlotOf<T>(), null where none was made
  std::vector<std::unique_ptr<HolderBase>> order_;  // destroyed newest first
  Runtime* previous_;
  kiln::Subscription engineGone_;
};

}  // namespace hearth
