/*
 * Builds three Lua tables for each native class and keeps them in step with its C++ member maps: a
 * flat lookup table for instance members, the metatable of its userdata, and the class table
 * scripts see. A change goes into the maps first; Refresh then rewrites that name in the class and
 * everything derived from it, so an inherited method is found in one table instead of by walking
 * the bases. The handlers report misuse by throwing and are installed through Guarded. Handlers
 * carry a ClassInfo pointer as an upvalue, so a ClassInfo must keep its address.
 */
#include "kiln/lua/class_registry.h"

#include <cstdio>
#include <stdexcept>

#include "kiln/lua/protect.h"
#include "kiln/lua/registry_keys.h"
#include "kiln/lua/stack.h"
#include "kiln/lua/stack_check.h"

namespace kiln::lua::detail {
namespace {

// Works on a copy because lua_tolstring turns a number into a string in place, which would alter
// the caller's key. Other types give only their type name, so the key `true` reads "<boolean>".
std::string KeyText(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    lua_pushvalue(L, index);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string text(s, n);
    lua_pop(L, 1);
    return text;
  }
  return std::string("<") + luaL_typename(L, index) + ">";
}

[[noreturn]] void NoMember(const ClassInfo& cls, lua_State* L, int key) {
  throw std::runtime_error("'" + cls.name + "' has no member '" + KeyText(L, key) + "'");
}

[[noreturn]] void ReadOnly(const ClassInfo& cls, std::string_view key) {
  throw std::runtime_error("'" + cls.name + "." + std::string(key) + "' is read-only");
}

[[noreturn]] void Destroyed(const ClassInfo& cls) {
  throw std::runtime_error("attempt to use a destroyed '" + cls.name + "'");
}

// A key that is not a string gives a view with null data, while "" has non-null data; callers
// therefore test data(), not empty(). The view is valid only while the string stays on the stack.
std::string_view StringKey(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return {};
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return {s, n};
}

const ClassInfo& UpvalueClass(lua_State* L) {
  return *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

Box& BoxAt(lua_State* L, int index) {
  Box* box = ToBox(L, index);
  if (!box) throw std::runtime_error("invalid object");
  return *box;
}

// The object at index 1 as the class that registered `m`; throws when it has been destroyed.
void* PropertySelf(Box& box, const Member& m) {
  void* p = box.get();
  if (!p) Destroyed(*box.cls);
  // The accessor casts this void* straight to the class that registered the member, so the pointer
  // must first be converted from the object's own class to that one.
  void* self = box.cls->CastTo(p, m.owner);
  if (!self) throw std::runtime_error("invalid object");
  return self;
}

// __index of a class with properties; upvalues: the class, its lookup table, its instance
// metatable (an object carrying that metatable is known to be one of ours).
int InstanceIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  // The raw read skips MissingMember, so an unknown name arrives here as nil and the error is
  // raised by the default case.
  switch (lua_rawget(L, lua_upvalueindex(2))) {
    case LUA_TFUNCTION:
      return 1;
    case LUA_TLIGHTUSERDATA: {
      const auto& m = *static_cast<const Member*>(lua_touserdata(L, -1));
      lua_pop(L, 1);
      bool exact = false;
      if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        // Identical metatables prove the userdata is a Box of this class, which saves the ToBox
        // check; an instance of another class takes the slower path.
        exact = lua_rawequal(L, -1, lua_upvalueindex(3));
        lua_pop(L, 1);
      }
      Box& box = exact ? *static_cast<Box*>(lua_touserdata(L, 1)) : BoxAt(L, 1);
      return m.get(L, PropertySelf(box, m));
    }
    default:
      NoMember(UpvalueClass(L), L, 2);
  }
}

// __index of the lookup table: a name that is not there.
int MissingMember(lua_State* L) {
  // Lua passes the lookup table as argument 1 here, not the object, so the class name has to come
  // from the upvalue.
  NoMember(UpvalueClass(L), L, 2);
}

int InstanceNewIndex(lua_State* L) {
  Box& box = BoxAt(L, 1);
  std::string_view key = StringKey(L, 2);
  // Uses the object's own class, so this handler needs no upvalue and is the same function for
  // every class.
  const Member* m = key.data() ? box.cls->FindMember(key) : nullptr;
  if (!m) NoMember(*box.cls, L, 2);
  // Methods have no setter either, so assigning to a method name also reports "is read-only".
  if (!m->set) ReadOnly(*box.cls, key);
  m->set(L, PropertySelf(box, *m));
  return 0;
}

int StaticIndex(lua_State* L) {
  const ClassInfo& cls = UpvalueClass(L);
  std::string_view key = StringKey(L, 2);
  const Member* m = key.data() ? cls.FindStatic(key) : nullptr;
  if (!m) NoMember(cls, L, 2);
  // Static methods normally sit raw in the class table and never get here; this branch answers
  // from the registry when the raw entry is absent.
  if (m->kind == Member::Kind::Method) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m->function);
    return 1;
  }
  return m->get(L, nullptr);
}

int StaticNewIndex(lua_State* L) {
  const ClassInfo& cls = UpvalueClass(L);
  std::string_view key = StringKey(L, 2);
  const Member* m = key.data() ? cls.FindStatic(key) : nullptr;
  if (!m) NoMember(cls, L, 2);
  if (!m->set) ReadOnly(cls, key);
  // The new value is at stack index 3, after table and key, where the setters read it; a static
  // member has no object, hence the null.
  m->set(L, nullptr);
  return 0;
}

int Construct(lua_State* L, const ClassInfo& cls) {
  if (!cls.construct) throw std::runtime_error("'" + cls.name + "' has no constructor");
  return cls.construct(L);
}

// The class table itself is the first argument; the constructor's own come after it.
int ClassCall(lua_State* L) {
  // Foo(a, b) arrives as (Foo, a, b); dropping Foo gives the constructor the same stack as
  // Foo.new(a, b).
  lua_remove(L, 1);
  return Construct(L, UpvalueClass(L));
}

int BoxGc(lua_State* L) {
  // Runs only the destructor, since Lua frees the userdata's memory itself.
  if (Box* box = ToBox(L, 1)) box->~Box();
  return 0;
}

int BoxToString(lua_State* L) {
  Box& box = BoxAt(L, 1);
  if (void* p = box.get()) {
    lua_pushfstring(L, "%s: %p", box.cls->name.c_str(), p);
  } else {
    lua_pushfstring(L, "%s (destroyed)", box.cls->name.c_str());
  }
  return 1;
}

int BoxEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  void* pa = a ? a->get() : nullptr;
  // A destroyed object has a null pointer and equals no other userdata, not even another destroyed
  // one. Lua answers `a == a` for the same userdata without calling this.
  lua_pushboolean(L, pa && b && pa == b->get());
  return 1;
}

void SetFunction(lua_State* L, const char* key, lua_CFunction fn, const ClassInfo* upvalue) {
  if (upvalue) {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(upvalue));
    lua_pushcclosure(L, fn, 1);
  } else {
    lua_pushcfunction(L, fn);
  }
  lua_setfield(L, -2, key);
}

// The value of `name` in the lookup table (instance) or class table (static) of `cls`.
void PushEntry(lua_State* L, const Member* m, bool isStatic) {
  // A method is stored as the function itself and an instance property as a pointer to its Member,
  // which InstanceIndex tells apart by Lua type. A static property stays nil so that access falls
  // through to the class table's metatable.
  if (m && m->kind == Member::Kind::Method) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m->function);
  } else if (m && !isStatic) {
    lua_pushlightuserdata(L, const_cast<Member*>(m));
  } else {
    lua_pushnil(L);
  }
}

// Brings the entries for `name` of `cls` and of every class derived from it up to date.
void RefreshEntry(lua_State* L, ClassInfo& cls, const std::string& name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.lookup);
  PushEntry(L, cls.FindMember(name), false);
  RawSetField(L, -2, name);
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
  PushEntry(L, cls.FindStatic(name), true);
  RawSetField(L, -2, name);
  lua_pop(L, 1);
  for (ClassInfo* d : cls.derived) RefreshEntry(L, *d, name);
}

bool HasProperties(const ClassInfo& cls) {
  for (const ClassInfo* c = &cls; c; c = c->base)
    for (const auto& [name, m] : c->members)
      if (m.kind == Member::Kind::Property) return true;
  return false;
}

// Picks the instance metatable's __index form of `cls` and of every class derived from it.
void RefreshIndex(lua_State* L, ClassInfo& cls) {
  // With methods only, __index can be the lookup table and Lua resolves calls without entering
  // C++. One property, own or inherited, requires the InstanceIndex function.
  const bool table = !HasProperties(cls);
  if (table != cls.indexIsTable) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
    if (table) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, cls.lookup);
    } else {
      lua_pushlightuserdata(L, &cls);
      lua_rawgeti(L, LUA_REGISTRYINDEX, cls.lookup);
      // Copies the metatable, now below the class pointer and the lookup table, as the third
      // upvalue; the push order must match the indices InstanceIndex reads.
      lua_pushvalue(L, -3);
      lua_pushcclosure(L, Guarded<InstanceIndex>, 3);
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    cls.indexIsTable = table;
  }
  for (ClassInfo* d : cls.derived) RefreshIndex(L, *d);
}

void Refresh(lua_State* L, ClassInfo& cls, const std::string& name) {
  // Both helpers pop what they push before descending, so the depth of the class tree does not add
  // to this.
  Reserve(L, 5);
  StackCheck check(L);
  RefreshEntry(L, cls, name);
  RefreshIndex(L, cls);
}

// Puts `m` under `name`, releasing the function of a member it replaces.
void Install(lua_State* L, ClassInfo& cls, const std::string& name, Member m, bool isStatic) {
  auto& members = isStatic ? cls.statics : cls.members;
  if (auto it = members.find(name); it != members.end()) {
    if (it->second.function != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, it->second.function);
    members.erase(it);
  }
  members.emplace(name, std::move(m));
  // Must follow the replacement: until then the lookup tables of this class and its derived ones
  // may still point at the erased Member.
  Refresh(L, cls, name);
}

}  // namespace

ClassInfo& RegisterClass(lua_State* L, const TableRef& parent, std::type_index type,
                         std::string name, std::string path) {
  Core* core = GetCore(L);
  if (core->Find(type)) throw std::logic_error("class registered twice: " + path);
  Reserve(L, 6);
  StackCheck check(L);
  auto owned = std::make_unique<ClassInfo>();
  ClassInfo& cls = *owned;
  cls.name = std::move(name);
  cls.path = std::move(path);

  lua_newtable(L);  // the lookup table, answering unknown names with an error
  lua_createtable(L, 0, 1);
  SetFunction(L, "__index", Guarded<MissingMember>, &cls);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  cls.lookup = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_createtable(L, 0, 8);
  // Moves the new metatable below the lookup table, so the next call stores the latter as __index.
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  SetFunction(L, "__newindex", Guarded<InstanceNewIndex>, nullptr);
  // Has to be present before the metatable is given to a userdata, because Lua marks objects for
  // finalization at that moment.
  SetFunction(L, "__gc", BoxGc, nullptr);
  SetFunction(L, "__tostring", Guarded<BoxToString>, nullptr);
  SetFunction(L, "__eq", BoxEq, nullptr);
  lua_pushstring(L, cls.name.c_str());
  lua_setfield(L, -2, "__name");
  lua_pushstring(L, cls.name.c_str());
  lua_setfield(L, -2, "__metatable");
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, &kBoxMarker);
  cls.metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);  // the class table: static methods raw, the rest through its metatable
  lua_createtable(L, 0, 4);
  SetFunction(L, "__index", Guarded<StaticIndex>, &cls);
  SetFunction(L, "__newindex", Guarded<StaticNewIndex>, &cls);
  SetFunction(L, "__call", Guarded<ClassCall>, &cls);
  lua_pushstring(L, cls.name.c_str());
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  cls.classTable = luaL_ref(L, LUA_REGISTRYINDEX);
  parent.Push(L);
  lua_insert(L, -2);
  RawSetField(L, -2, cls.name);
  lua_pop(L, 1);

  const ClassInfo* self = &cls;
  // Captures the class rather than its constructor, which is usually set later through
  // ClassBuilder.
  PushNative(
      L, [self](lua_State* L) { return Construct(L, *self); }, cls.name + ".new");
  AddMethod(L, cls, "new", true);
  // Moving the unique_ptr leaves the ClassInfo where it is, so the pointers already held by
  // closures stay valid.
  core->classes.emplace(type, std::move(owned));
  return cls;
}

void SetBase(lua_State* L, ClassInfo& cls, const ClassInfo& base, void* (*toBase)(void*)) {
  if (cls.base) throw std::logic_error("base class set twice: " + cls.path);
  cls.base = &base;
  cls.toBase = toBase;
  // Lets members added to the base later reach this class too.
  const_cast<ClassInfo&>(base).derived.push_back(&cls);
  // Covers the whole chain: if B already derives from A, giving C the base B brings in the names
  // of B and then of A.
  for (const ClassInfo* c = &base; c; c = c->base) {
    for (const auto& [name, m] : c->members) Refresh(L, cls, name);
    for (const auto& [name, m] : c->statics) Refresh(L, cls, name);
  }
}

void AddMethod(lua_State* L, ClassInfo& cls, const std::string& name, bool isStatic) {
  Member m;
  m.kind = Member::Kind::Method;
  m.owner = &cls;
  // Pops the function the caller left on top of the stack and keeps it alive through the registry.
  m.function = luaL_ref(L, LUA_REGISTRYINDEX);
  Install(L, cls, name, std::move(m), isStatic);
}

void AddProperty(lua_State* L, ClassInfo& cls, const std::string& name, Accessor get, Accessor set,
                 bool isStatic) {
  Member m;
  m.owner = &cls;
  m.get = std::move(get);
  // An empty setter makes the property read-only.
  m.set = std::move(set);
  Install(L, cls, name, std::move(m), isStatic);
}

void SetInstanceMetamethod(lua_State* L, ClassInfo& cls, const char* event, lua_CFunction fn) {
  Reserve(L, 2);
  StackCheck check(L);
  // Changes only this class's metatable; derived classes have their own and do not inherit the
  // metamethod.
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
  lua_pushcfunction(L, fn);
  lua_setfield(L, -2, event);
  lua_pop(L, 1);
}

const ClassInfo* FindClass(lua_State* L, std::string_view nameOrPath, std::string_view preferred) {
  auto isPreferred = [preferred](const ClassInfo& c) {
    // The dot check keeps to whole namespace names: with "game" preferred, "game.ui.Button"
    // matches but "gameplay.Button" does not.
    return !preferred.empty() && c.path.size() > preferred.size() &&
           c.path.starts_with(preferred) && c.path[preferred.size()] == '.';
  };
  const ClassInfo* best = nullptr;
  for (const auto& [type, info] : GetCore(L)->classes) {
    const ClassInfo& c = *info;
    if (c.path == nameOrPath) return &c;
    if (c.name != nameOrPath) continue;
    // A class in the preferred namespace wins, then the smallest path, so the answer does not
    // depend on the map's order: "a.Button" beats "b.Button". An exact path wins outright.
    if (!best || (isPreferred(c) != isPreferred(*best) ? isPreferred(c) : c.path < best->path))
      best = &c;
  }
  return best;
}

bool DerivesFrom(const ClassInfo& cls, const ClassInfo& base) {
  // Starts at the class itself, so a class counts as deriving from itself.
  for (const ClassInfo* c = &cls; c; c = c->base)
    if (c == &base) return true;
  return false;
}

void CacheObject(lua_State* L, kiln::Object* object) {
  Reserve(L, 3);
  StackCheck check(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectCache);
  // Expects the object's userdata on top of the stack, now one below the cache table, and leaves
  // it there.
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, object);
  lua_pop(L, 1);
}

}  // namespace kiln::lua::detail
