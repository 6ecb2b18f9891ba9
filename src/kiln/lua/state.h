#pragma once
// One Lua machine: created with the standard libraries, the custom module searcher (second in
// package.searchers, after package.preload) and the built-in native modules; closed on
// destruction, after which every handle on it is inert. Chunks the host loads are text only;
// what the scripts themselves may load and reach depends on where they come from
// (ScriptOrigin). Every call into
// Lua is protected and a failure throws ScriptError. Running out of memory inside Lua is fatal
// (the process aborts), so no allocation failure can unwind through C++ frames.
// Main thread only: one machine belongs to one thread.

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/lua/function.h"
#include "kiln/lua/namespace.h"
#include "kiln/lua/script_error.h"
#include "kiln/lua/value.h"

namespace kiln::lua {

enum class GcMode { Incremental, Generational };

// Local scripts (the developer's own files) get Lua's whole standard library. Downloaded
// scripts arrive from a server: `load`, `loadfile`, `dofile` and `require` take text chunks
// only, and `os.execute`, `io.popen`, `package.loadlib`, `package.cpath` and the C searchers
// are absent.
enum class ScriptOrigin { Local, Downloaded };

class State {
 public:
  explicit State(ScriptOrigin origin = ScriptOrigin::Local);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The raw machine, for code that speaks the C API itself.
  [[nodiscard]] lua_State* get() const { return core_->L; }

  // Modules: `require` asks package.preload first (the built-ins), then this loader (a null
  // result means "not mine": the remaining searchers are tried), then Lua's file searchers.
  void SetModuleLoader(ModuleLoader loader);
  void AddBuiltin(const std::string& name, lua_CFunction open);

  // Chunks. The name appears in messages: "=name" shows as is, "@file" as a file name,
  // anything else as [string "name"].
  [[nodiscard]] FunctionRef LoadBuffer(std::string_view code, const std::string& chunkName);
  std::vector<Value> DoBuffer(std::string_view code, const std::string& chunkName);
  std::vector<Value> DoString(std::string_view code, const std::string& chunkName = "chunk");

  // Globals and dotted paths ("Game.Network.OnSocket"): a missing step reads as nil.
  [[nodiscard]] TableRef Globals() const;
  [[nodiscard]] Value GetGlobal(const std::string& name) const;
  void SetGlobal(const std::string& name, const Value& value);
  [[nodiscard]] Value GetPath(std::string_view path) const;
  [[nodiscard]] std::optional<TableRef> GetTable(std::string_view path) const;
  [[nodiscard]] std::optional<FunctionRef> GetFunction(std::string_view path) const;
  template <class Sig>
  [[nodiscard]] std::optional<Function<Sig>> GetFunction(std::string_view path) const {
    if (auto fn = GetFunction(path)) return Function<Sig>(std::move(*fn));
    return std::nullopt;
  }
  // A value converted as a native parameter would be (BadValue on a mismatch).
  template <class T>
  [[nodiscard]] T Get(std::string_view path) const {
    return To<T>(GetPath(path));
  }

  // The arguments are any contiguous run of values (a vector, a ValueList, an array) or a
  // braced list.
  std::vector<Value> Call(const FunctionRef& fn, std::span<const Value> args);
  std::vector<Value> Call(const FunctionRef& fn, std::initializer_list<Value> args = {}) {
    return Call(fn, std::span<const Value>(args.begin(), args.size()));
  }
  // Calls the function at a dotted path; ScriptError when there is none.
  std::vector<Value> Call(std::string_view path, std::span<const Value> args);
  std::vector<Value> Call(std::string_view path, std::initializer_list<Value> args = {}) {
    return Call(path, std::span<const Value>(args.begin(), args.size()));
  }

  // Conversions through the stack, as for native parameters and results.
  template <class T>
  [[nodiscard]] Value Wrap(T value) {
    lua_State* L = core_->current();
    detail::Reserve(L, 2);
    StackCheck check(L);
    Stack<T>::Push(L, std::move(value));
    Value v = Value::FromStack(L, -1);
    lua_pop(L, 1);
    return v;
  }
  template <class T>
  [[nodiscard]] T To(const Value& value) const {
    lua_State* L = core_->current();
    detail::Reserve(L, 2);
    StackCheck check(L);
    value.Push(L);
    T result = Stack<T>::Get(L, -1);
    lua_pop(L, 1);
    return result;
  }

  // Namespace tables under a global ("hearth", "kiln", "hearth.UI").
  [[nodiscard]] lua::Namespace Namespace(std::string_view path);

  // Collector. Tick() performs one small incremental step (the periodic housekeeping) and
  // answers whether a cycle just finished.
  bool Tick(int kilobytes = 0);
  void FullCollect();
  [[nodiscard]] double MemoryKb() const;
  // Incremental mode with pause and step multiplier in percent (0 keeps a setting).
  GcMode SetGc(int pause, int stepmul, int stepsize = 0);
  GcMode SetGenerational(int minormul = 0, int majormul = 0);
  void StopGc();
  void RestartGc();
  [[nodiscard]] bool GcRunning() const;

  // Registry references held by live handles of this machine (a leak detector).
  [[nodiscard]] long LiveRefs() const { return core_->liveRefs; }

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace kiln::lua
