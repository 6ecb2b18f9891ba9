#pragma once
// The shared heart of one Lua machine, reached from any lua_State* of it through the state's
// extra space: the class registry, the module loader and the liveness token that handles hold
// weakly. Internal to the binding layer (templates need it in a header). Machine thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "kiln/core/weak.h"
#include "kiln/lua/lua_api.h"

namespace kiln::lua {

// What the custom module loader hands back for a module name: the source text and the chunk
// name that error messages and tracebacks show (e.g. "@Game/UI/Login.lua").
struct ModuleChunk {
  std::string bytes;
  std::string chunkName;
  // Set when the loader has no such module: why, for require's message (bytes are ignored).
  std::string notFound{};
};
using ModuleLoader = std::function<std::optional<ModuleChunk>(const std::string& moduleName)>;

namespace detail {

// A native body: reads its arguments from the stack, may throw any C++ exception, pushes its
// results and returns their count. Only ever run inside CallGuarded.
using NativeFn = std::function<int(lua_State*)>;

// A property accessor, run like a native body. `self` is the object, already checked and
// adjusted to the class that registered the property (null for static properties).
using Accessor = std::function<int(lua_State*, void* self)>;

struct ClassInfo;

struct Member {
  enum class Kind { Method, Property };
  Kind kind = Kind::Property;
  const ClassInfo* owner = nullptr;  // the class that registered it
  int function = LUA_NOREF;          // registry reference of a method's closure
  Accessor get;                      // pushes the value
  Accessor set;                      // empty for read-only; the new value is at index 3
};

struct ClassInfo {
  std::string name;  // as scripts see it in messages, e.g. "Assets"
  std::string path;  // where it lives, e.g. "hearth.Assets"
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  void* (*fromObject)(kiln::Object*) = nullptr;  // set for engine (kiln::Object) classes
  NativeFn construct;                            // empty: the class offers no constructor
  std::map<std::string, Member, std::less<>> members;
  std::map<std::string, Member, std::less<>> statics;
  std::vector<ClassInfo*> derived;  // classes registered with this one as their base
  int metatable = LUA_NOREF;        // registry reference of the instance metatable
  // Registry reference of the instance lookup table: every instance member reachable from this
  // class (bases included) by name, a method as its function, a property as a light userdata
  // of its Member. The metatable's __index is this table itself while the class has no
  // properties, else a closure over it.
  int lookup = LUA_NOREF;
  bool indexIsTable = true;
  // Registry reference of the class table, which holds the static methods (bases included) as
  // plain fields; static properties and unknown names go through its metatable.
  int classTable = LUA_NOREF;

  const Member* FindMember(std::string_view key) const {
    for (const ClassInfo* c = this; c; c = c->base)
      if (auto it = c->members.find(key); it != c->members.end()) return &it->second;
    return nullptr;
  }
  const Member* FindStatic(std::string_view key) const {
    for (const ClassInfo* c = this; c; c = c->base)
      if (auto it = c->statics.find(key); it != c->statics.end()) return &it->second;
    return nullptr;
  }
  // Adjusts a pointer to this class's object into a pointer to `target`, or null when
  // `target` is not this class or one of its bases.
  void* CastTo(void* p, const ClassInfo* target) const {
    for (const ClassInfo* c = this; c; p = c->toBase ? c->toBase(p) : p, c = c->base)
      if (c == target) return p;
    return nullptr;
  }
};

// The payload of every userdata the binding creates.
struct Box {
  explicit Box(const ClassInfo* c) : cls(c) {}
  virtual ~Box() = default;
  // The object as the box's class, or null once the object has been destroyed.
  virtual void* get() = 0;
  const ClassInfo* cls;
};

// An engine object, owned elsewhere: the box only watches it.
struct ObjectBox final : Box {
  ObjectBox(const ClassInfo* c, kiln::Object* o, void* p) : Box(c), life(o), ptr(p) {}
  void* get() override { return life ? ptr : nullptr; }
  kiln::Weak<kiln::Object> life;
  void* ptr;
};

// A value owned by Lua and destroyed by its finalizer.
template <class T>
struct ValueBox final : Box {
  template <class... A>
  explicit ValueBox(const ClassInfo* c, A&&... a) : Box(c), value(std::forward<A>(a)...) {}
  void* get() override {
    if constexpr (std::is_base_of_v<kiln::Object, T>) {
      if (!value.alive()) return nullptr;
    }
    return &value;
  }
  T value;
};

struct Core : std::enable_shared_from_this<Core> {
  lua_State* L = nullptr;
  lua_State* active = nullptr;  // the thread running native code right now, if any
  bool closing = false;
  ModuleLoader loader;
  std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes;
  long liveRefs = 0;

  lua_State* current() const { return active ? active : L; }
  ClassInfo* Find(std::type_index type) const {
    auto it = classes.find(type);
    return it == classes.end() ? nullptr : it->second.get();
  }
};

inline Core* GetCore(lua_State* L) {
  return *static_cast<Core**>(lua_getextraspace(L));
}

}  // namespace detail
}  // namespace kiln::lua
