/*
 * Keeps Lua values alive through registry slots and reads, writes and calls them from C++. Pop
 * takes a slot and Release gives it back, with the core's liveRefs counting between them. Table
 * and function operations reach the core through the weak link, push the value onto its current
 * thread and restore the stack height. Lookups that may run metamethods go through a protected
 * call to a thunk.
 */
#include "kiln/lua/ref.h"

#include "kiln/lua/protect.h"
#include "kiln/lua/stack_check.h"
#include "kiln/lua/value.h"

namespace kiln::lua {
namespace {

// The table is at 1 and the key at 2; lua_gettable replaces the key with the value, which is the
// one result.
int GetThunk(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

int SetThunk(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

void Reserve(lua_State* L, int slots) {
  if (!lua_checkstack(L, slots)) throw ScriptError("stack overflow (too many values)");
}

}  // namespace

Ref::Ref(const Ref& other) {
  // An empty source, or one whose machine is closed, gives an empty copy instead of throwing.
  if (detail::Core* core = other.Open(); core && other.ref_ != LUA_NOREF) {
    lua_State* L = core->current();
    Reserve(L, 1);
    other.Push(L);
    *this = Pop(L);
  }
}

void Ref::Release() noexcept {
  if (ref_ == LUA_NOREF) return;
  // Once closing has begun, the registry and liveRefs are left alone and only the handle's own
  // fields are cleared.
  if (auto core = core_.lock(); core && core->L && !core->closing) {
    luaL_unref(core->L, LUA_REGISTRYINDEX, ref_);
    --core->liveRefs;
  }
  ref_ = LUA_NOREF;
  core_.reset();
}

detail::Core* Ref::Open() const {
  auto core = core_.lock();
  return core && core->L && !core->closing ? core.get() : nullptr;
}

detail::Core& Ref::Require() const {
  detail::Core* core = Open();
  if (!core) detail::ThrowClosed();
  return *core;
}

void Ref::Push(lua_State* L) const {
  detail::Core& core = Require();
  if (ref_ == LUA_NOREF) throw ScriptError("use of a released Lua handle");
  // A reference number has meaning only in its own registry; elsewhere it could name an unrelated
  // value.
  if (detail::GetCore(L) != &core) throw ScriptError("Lua handle used with another machine");
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
}

Ref Ref::Pop(lua_State* L) {
  detail::Core* core = detail::GetCore(L);
  Ref r;
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  // Nil takes no registry slot, so popping it gives an empty handle and leaves liveRefs unchanged.
  if (ref == LUA_REFNIL || ref == LUA_NOREF) return r;
  r.core_ = core->weak_from_this();
  r.ref_ = ref;
  ++core->liveRefs;
  return r;
}

int Ref::type() const {
  detail::Core* core = Open();
  if (!core || ref_ == LUA_NOREF) return LUA_TNONE;
  lua_State* L = core->current();
  Reserve(L, 1);
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  lua_pop(L, 1);
  return t;
}

bool Ref::Same(const Ref& other) const {
  detail::Core* core = Open();
  // Empty handles equal nothing, not even each other; this test also keeps the pushes below from
  // throwing over a different machine.
  if (!core || ref_ == LUA_NOREF || other.Open() != core || other.ref_ == LUA_NOREF) return false;
  lua_State* L = core->current();
  Reserve(L, 2);
  StackCheck check(L);
  Push(L);
  other.Push(L);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

Value TableRef::Get(const Value& key) const {
  lua_State* L = Require().current();
  Reserve(L, 4);
  StackCheck check(L);
  Push(L);
  key.Push(L);
  detail::Protected(L, GetThunk, 2, 1);
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

void TableRef::Set(const Value& key, const Value& value) const {
  lua_State* L = Require().current();
  Reserve(L, 5);
  StackCheck check(L);
  Push(L);
  key.Push(L);
  value.Push(L);
  detail::Protected(L, SetThunk, 3, 0);
}

bool TableRef::Has(const Value& key) const {
  return !Get(key).IsNil();
}

std::int64_t TableRef::Length() const {
  lua_State* L = Require().current();
  Reserve(L, 1);
  StackCheck check(L);
  Push(L);
  auto n = static_cast<std::int64_t>(lua_rawlen(L, -1));
  lua_pop(L, 1);
  return n;
}

std::vector<std::pair<Value, Value>> TableRef::Pairs() const {
  lua_State* L = Require().current();
  Reserve(L, 4);
  StackCheck check(L);
  Push(L);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    throw ScriptError("not a table");
  }
  std::vector<std::pair<Value, Value>> out;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    out.emplace_back(Value::FromStack(L, -2), Value::FromStack(L, -1));
    // Only the value is popped: lua_next needs the key on top to find the following entry.
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return out;
}

std::vector<Value> FunctionRef::Call(std::initializer_list<Value> args) const {
  return Call(std::span<const Value>(args.begin(), args.size()));
}

std::vector<Value> FunctionRef::Call(std::span<const Value> args) const {
  lua_State* L = Require().current();
  Reserve(L, static_cast<int>(args.size()) + 3);
  StackCheck check(L);
  int base = lua_gettop(L);
  Push(L);
  for (const Value& a : args) a.Push(L);
  detail::PCall(L, static_cast<int>(args.size()), LUA_MULTRET);
  std::vector<Value> results;
  int top = lua_gettop(L);
  // With base 2 and three results, top is 5 and they sit at 3 to 5; without results top equals
  // base.
  results.reserve(top - base);
  for (int i = base + 1; i <= top; ++i) results.push_back(Value::FromStack(L, i));
  lua_settop(L, base);
  return results;
}

}  // namespace kiln::lua
