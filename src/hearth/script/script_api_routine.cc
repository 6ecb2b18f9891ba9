// Routines written in Lua, run by the engine's routine scheduler on a component. The routine
// is a Lua function or coroutine (resumed once per step on a thread of its own) or an
// enumerator table (MoveNext() then Current). What a step yields decides the wait: nil the
// next frame, a number that many seconds of scaled time, kiln.WaitForSeconds(s),
// kiln.WaitForSecondsRealtime(s), kiln.WaitUntil(f), kiln.WaitWhile(f), or another routine's
// handle; anything else waits for the next frame. A Lua error ends that routine only and is
// logged with its traceback: lua_resume catches it inside the thread, and every call into Lua
// from here (enumerators, predicates) is a protected call whose failure is caught below.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "kiln/core/component.h"
#include "kiln/core/log.h"
#include "kiln/lua/class_registry.h"

namespace hearth {
namespace {

using kiln::lua::FunctionRef;
using kiln::lua::Ref;
using kiln::lua::ScriptError;
using kiln::lua::TableRef;
using kiln::lua::Value;

struct WaitForSeconds {
  float seconds = 0;
};
struct WaitForSecondsRealtime {
  float seconds = 0;
};
struct ScriptWaitUntil {
  FunctionRef predicate;
};
struct ScriptWaitWhile {
  FunctionRef predicate;
};
// The handle StartCoroutine answers; yielding it waits for that routine.
struct ScriptCoroutine {
  kiln::RoutineHandle handle;
};

void LogFailure(std::string_view message, std::string_view traceback) {
  std::string text = "coroutine error : ";
  text.append(message);
  if (!traceback.empty()) text.append("\n").append(traceback);
  Runtime::Current().log().Error(text);
}

// What one step of a script routine asks to wait for.
struct Wait {
  enum class Kind { Done, NextFrame, Seconds, RealSeconds, Until, Routine };
  Kind kind = Kind::Done;
  float seconds = 0;
  std::function<bool()> until = {};
  kiln::RoutineHandle routine = {};
};

// The script side of one routine: steps it and reads what it yields. Never throws.
class ScriptRoutine : public std::enable_shared_from_this<ScriptRoutine> {
 public:
  // Throws std::invalid_argument when `x` is not something that can run as a routine.
  static std::shared_ptr<ScriptRoutine> From(lua_State* L, const Value& x) {
    auto r = std::shared_ptr<ScriptRoutine>(new ScriptRoutine());
    if (x.IsTable()) {
      r->enumerator_ = x.AsTable();
      return r;
    }
    kiln::lua::detail::Reserve(L, 2);
    kiln::lua::StackCheck check(L);
    if (x.IsFunction()) {
      lua_State* co = lua_newthread(L);
      x.Push(co);
      r->co_ = co;
    } else if (x.type() == Value::Type::Other) {
      x.Push(L);
      lua_State* co = lua_tothread(L, -1);
      if (!co) {
        lua_pop(L, 1);
        throw std::invalid_argument("StartCoroutine: a function, coroutine or enumerator expected");
      }
      if (co == L || !Suspended(co)) {
        lua_pop(L, 1);
        throw std::invalid_argument("StartCoroutine: the coroutine is not suspended");
      }
      r->co_ = co;
    } else {
      throw std::invalid_argument(std::string("StartCoroutine: a function, coroutine or "
                                              "enumerator expected, got ") +
                                  std::string(x.TypeName()));
    }
    r->thread_ = Ref::Pop(L);
    return r;
  }

  Wait Step() {
    if (failed_) return {};
    try {
      return co_ ? StepThread() : StepEnumerator();
    } catch (const ScriptError& e) {
      Fail(e.message(), e.traceback());
    } catch (const std::exception& e) {
      Fail(e.what(), {});
    }
    return {};
  }

 private:
  ScriptRoutine() = default;

  // As coroutine.status answers "suspended": yielded, or created and not yet started.
  static bool Suspended(lua_State* co) {
    if (lua_status(co) == LUA_YIELD) return true;
    if (lua_status(co) != LUA_OK) return false;
    lua_Debug ar;
    return lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) > 0;
  }

  void Fail(std::string_view message, std::string_view traceback) {
    failed_ = true;
    LogFailure(message, traceback);
  }

  Wait StepThread() {
    // The thread lives while its handle does, and the handle only while the machine is open.
    if (!thread_.valid()) return {};
    lua_State* from = kiln::lua::detail::GetCore(co_)->current();
    if (from == co_ || !Suspended(co_)) throw ScriptError("the coroutine is not suspended");
    int results = 0;
    const int status = lua_resume(co_, from, 0, &results);
    if (status == LUA_OK) {
      lua_pop(co_, results);
      return {};
    }
    if (status != LUA_YIELD) {
      std::string message =
          lua_type(co_, -1) == LUA_TSTRING || lua_type(co_, -1) == LUA_TNUMBER
              ? lua_tostring(co_, -1)
              : std::string("(error object is a ") + luaL_typename(co_, -1) + " value)";
      kiln::lua::detail::Reserve(from, 2);
      luaL_traceback(from, co_, nullptr, 0);
      std::string traceback = lua_tostring(from, -1);
      lua_pop(from, 1);
      lua_settop(co_, 0);
      Fail(message, traceback);
      return {};
    }
    Value yielded = results > 0 ? Value::FromStack(co_, -results) : Value();
    lua_pop(co_, results);
    return Classify(from, yielded);
  }

  Wait StepEnumerator() {
    Value moveNext = enumerator_.Get("MoveNext");
    if (!moveNext.IsFunction()) throw ScriptError("the enumerator has no MoveNext function");
    auto more = moveNext.AsFunction().Call({Value(enumerator_)});
    if (more.empty() || !more[0].AsBool()) return {};
    return Classify(kiln::lua::detail::GetCore(enumerator_.Thread())->current(),
                    enumerator_.Get("Current"));
  }

  template <class T>
  static const T* As(lua_State* L, kiln::lua::detail::Box* box) {
    if (box->cls != &kiln::lua::detail::ClassOf(L, typeid(T))) return nullptr;
    return static_cast<const T*>(box->get());
  }

  // A predicate that never lets a script error out into the scheduler: a failure ends this
  // routine (the wait is over, and the next step finds it failed).
  std::function<bool()> Predicate(FunctionRef fn, bool whileTrue) {
    return [self = weak_from_this(), fn = std::move(fn), whileTrue] {
      auto routine = self.lock();
      if (!routine || routine->failed_) return true;
      try {
        auto r = fn.Call();
        const bool value = !r.empty() && r[0].AsBool();
        return value != whileTrue;
      } catch (const ScriptError& e) {
        routine->Fail(e.message(), e.traceback());
      } catch (const std::exception& e) {
        routine->Fail(e.what(), {});
      }
      return true;
    };
  }

  Wait Classify(lua_State* L, const Value& v) {
    using K = Wait::Kind;
    if (v.IsNumber()) return {.kind = K::Seconds, .seconds = static_cast<float>(v.AsNumber())};
    if (v.type() != Value::Type::Userdata) return {.kind = K::NextFrame};
    kiln::lua::detail::Reserve(L, 1);
    kiln::lua::StackCheck check(L);
    v.Push(L);
    kiln::lua::detail::Box* box = kiln::lua::detail::ToBox(L, -1);
    lua_pop(L, 1);
    if (!box) return {.kind = K::NextFrame};
    if (auto* w = As<WaitForSeconds>(L, box)) return {.kind = K::Seconds, .seconds = w->seconds};
    if (auto* w = As<WaitForSecondsRealtime>(L, box))
      return {.kind = K::RealSeconds, .seconds = w->seconds};
    if (auto* w = As<ScriptWaitUntil>(L, box))
      return {.kind = K::Until, .until = Predicate(w->predicate, false)};
    if (auto* w = As<ScriptWaitWhile>(L, box))
      return {.kind = K::Until, .until = Predicate(w->predicate, true)};
    if (auto* c = As<ScriptCoroutine>(L, box)) return {.kind = K::Routine, .routine = c->handle};
    return {.kind = K::NextFrame};
  }

  Ref thread_;  // keeps co_ alive
  lua_State* co_ = nullptr;
  TableRef enumerator_;
  bool failed_ = false;
};

// The waits are named locals awaited outside any switch: with a WaitUntil temporary awaited
// inside a switch case, GCC 12 destroyed its predicate twice (AddressSanitizer caught it).
kiln::Routine Run(std::shared_ptr<ScriptRoutine> script) {
  for (;;) {
    Wait wait = script->Step();
    if (wait.kind == Wait::Kind::Done) co_return;
    if (wait.kind == Wait::Kind::Seconds) {
      const kiln::Seconds seconds{wait.seconds};
      co_await seconds;
    } else if (wait.kind == Wait::Kind::RealSeconds) {
      const kiln::RealSeconds seconds{wait.seconds};
      co_await seconds;
    } else if (wait.kind == Wait::Kind::Until) {
      kiln::WaitUntil until{std::move(wait.until)};
      co_await std::move(until);
    } else if (wait.kind == Wait::Kind::Routine) {
      co_await wait.routine;
    } else {
      co_await kiln::NextFrame{};
    }
  }
}

}  // namespace

void RegisterRoutineApi(kiln::lua::Namespace& ns,
                        kiln::lua::ClassBuilder<kiln::Component>& component) {
  ns.Class<WaitForSeconds>("WaitForSeconds").Constructor([](float s) { return WaitForSeconds{s}; });
  ns.Class<WaitForSecondsRealtime>("WaitForSecondsRealtime").Constructor([](float s) {
    return WaitForSecondsRealtime{s};
  });
  ns.Class<ScriptWaitUntil>("WaitUntil").Constructor([](FunctionRef f) {
    return ScriptWaitUntil{std::move(f)};
  });
  ns.Class<ScriptWaitWhile>("WaitWhile").Constructor([](FunctionRef f) {
    return ScriptWaitWhile{std::move(f)};
  });
  ns.Class<ScriptCoroutine>("Coroutine").ReadOnlyProperty("running", [](const ScriptCoroutine& c) {
    return c.handle.running();
  });

  lua_State* L = ns.table().Thread();
  component
      // Nil when the component's object is not active (the engine logs a warning).
      .Method("StartCoroutine",
              [L](kiln::Component& c, Value x) -> std::optional<ScriptCoroutine> {
                auto script = ScriptRoutine::From(kiln::lua::detail::GetCore(L)->current(), x);
                kiln::RoutineHandle handle = c.StartRoutine(Run(std::move(script)));
                if (!handle) return std::nullopt;
                return ScriptCoroutine{handle};
              })
      .Method("StopCoroutine",
              [](kiln::Component& c, std::optional<ScriptCoroutine> routine) {
                if (routine) c.StopRoutine(routine->handle);
              })
      .Method("StopAllCoroutines", [](kiln::Component& c) { c.StopAllRoutines(); });
}

}  // namespace hearth
