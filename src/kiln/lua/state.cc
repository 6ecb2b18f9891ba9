/*
 * Runs a Lua machine for the host, from its allocator and module search to compiling chunks,
 * reading and writing globals, and steering the collector. The constructor publishes the shared
 * Core first, because the later setup steps find the machine through it, then installs the module
 * searcher, the built-ins and the kiln table. Work that may run script metamethods is pushed as
 * arguments and handed to a small C thunk under detail::Protected. Members that touch the stack
 * reserve slots first and let StackCheck confirm the balance on exit.
 */
#include "kiln/lua/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiln/lua/builtins.h"
#include "kiln/lua/downloaded_code.h"
#include "kiln/lua/protect.h"
#include "kiln/lua/registry_keys.h"

namespace kiln::lua {
namespace {

// Lua's allocator contract: size 0 frees and must return null, and a null block with a nonzero
// size is a fresh allocation, which realloc covers. Since failure aborts here, Lua never gets to
// try its emergency collection.
void* Allocate(void*, void* block, size_t, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* p = std::realloc(block, size);
  if (!p) {
    std::fputs("Lua machine out of memory\n", stderr);
    std::abort();
  }
  return p;
}

// Lua calls this for an error raised outside any protected call. The message is null when the
// error value is neither a string nor a number.
int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "unprotected Lua error: %s\n", message ? message : "?");
  std::abort();
}

// require's searcher: asks the host's module loader for the module's source.
int Search(lua_State* L) {
  std::string name(Stack<std::string_view>::Get(L, 1));
  detail::Core* core = detail::GetCore(L);
  std::optional<ModuleChunk> chunk;
  if (core->loader) chunk = core->loader(name);
  if (!chunk) {
    // Returning a lone string tells require that this searcher has no match; it collects the text
    // and tries the next searcher.
    lua_pushfstring(L, "no module '%s' in the module loader", name.c_str());
    return 1;
  }
  if (!chunk->notFound.empty()) {
    lua_pushfstring(L, "no module '%s' in the module loader: %s", name.c_str(),
                    chunk->notFound.c_str());
    return 1;
  }
  // A module "ui.menu" without a chunk name becomes "@ui.menu", which messages show as ui.menu.
  std::string chunkName = chunk->chunkName.empty() ? "@" + name : chunk->chunkName;
  if (luaL_loadbufferx(L, chunk->bytes.data(), chunk->bytes.size(), chunkName.c_str(), "t") !=
      LUA_OK) {
    // Copied before the pop, since Lua may collect the string once it leaves the stack. Throwing,
    // unlike returning a string, ends the require: a module that was found but does not compile
    // must not fall through to later searchers.
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw ScriptError("error loading module '" + name + "' from the module loader:\n\t" + message);
  }
  // The second result is the loader data, which require passes to the chunk after the module name.
  lua_pushlstring(L, chunkName.data(), chunkName.size());
  return 2;
}

int IsAlive(lua_State* L) {
  detail::Box* box = detail::ToBox(L, 1);
  // A value that is not a box counts as alive unless nil or absent, so 5 and false both give true.
  lua_pushboolean(L, box ? box->get() != nullptr : !lua_isnoneornil(L, 1));
  return 1;
}

// Walks a dotted path from the globals; a nil step ends the walk with nil.
int PathThunk(lua_State* L) {
  size_t n = 0;
  const char* p = lua_tolstring(L, 1, &n);
  const char* end = p + n;
  lua_pushglobaltable(L);
  for (;;) {
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    if (!dot) dot = end;
    // For "Game.Network" the first key is "Game"; its value replaces the globals table on the
    // stack, then "Network" is looked up in it. Lookups honour __index and raise an error when a
    // step holds something that cannot be indexed, such as a number.
    lua_pushlstring(L, p, static_cast<size_t>(dot - p));
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (dot == end || lua_isnil(L, -1)) return 1;
    p = dot + 1;
  }
}

int SetGlobalThunk(lua_State* L) {
  lua_pushglobaltable(L);
  // Turns name, value into globals, name, value, the order lua_settable needs; __newindex is
  // honoured.
  lua_insert(L, 1);
  lua_settable(L, 1);
  return 0;
}

void InsertSearcher(lua_State* L) {
  StackCheck check(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  // Shifts from the end so no entry is overwritten before it is copied: with four searchers, 4
  // goes to 5, 3 to 4, 2 to 3, freeing slot 2.
  for (lua_Integer i = n; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushcfunction(L, detail::Guarded<Search>);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

}  // namespace

State::State(ScriptOrigin origin) : core_(std::make_shared<detail::Core>()) {
  lua_State* L = lua_newstate(Allocate, nullptr);
  if (!L) {
    std::fputs("cannot create a Lua machine\n", stderr);
    std::abort();
  }
  *static_cast<detail::Core**>(lua_getextraspace(L)) = core_.get();
  core_->L = L;
  lua_atpanic(L, Panic);
  luaL_openlibs(L);

  StackCheck check(L);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  // Weak values let the cache find a userdata again without keeping it alive.
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &detail::kObjectCache);

  if (origin == ScriptOrigin::Downloaded) detail::RestrictToDownloadedCode(L);
  InsertSearcher(L);
  for (const Builtin& b : DefaultBuiltins()) AddBuiltin(b.name, b.open);

  TableRef kiln = Namespace("kiln").table();
  kiln.Push(L);
  lua_pushcfunction(L, IsAlive);
  lua_setfield(L, -2, "IsAlive");
  lua_pop(L, 1);
}

State::~State() {
  // Set before lua_close, which runs the remaining finalizers. The classes go last because value
  // boxes hold pointers to their ClassInfo.
  core_->closing = true;
  lua_close(core_->L);
  core_->L = nullptr;
  core_->classes.clear();
}

void State::SetModuleLoader(ModuleLoader loader) {
  core_->loader = std::move(loader);
}

// Only registers the opener; it runs at the first require of that name.
void State::AddBuiltin(const std::string& name, lua_CFunction open) {
  lua_State* L = core_->current();
  detail::Reserve(L, 3);
  StackCheck check(L);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L, open);
  detail::RawSetField(L, -2, name);
  lua_pop(L, 1);
}

FunctionRef State::LoadBuffer(std::string_view code, const std::string& chunkName) {
  lua_State* L = core_->current();
  detail::Reserve(L, 1);
  StackCheck check(L);
  if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string message(s ? s : "", n);
    lua_pop(L, 1);
    throw ScriptError(std::move(message));
  }
  // Ref::Pop takes the function off the stack before the StackCheck destructor compares heights.
  return FunctionRef(Ref::Pop(L));
}

std::vector<Value> State::DoBuffer(std::string_view code, const std::string& chunkName) {
  return LoadBuffer(code, chunkName).Call();
}

std::vector<Value> State::DoString(std::string_view code, const std::string& chunkName) {
  return DoBuffer(code, chunkName);
}

TableRef State::Globals() const {
  lua_State* L = core_->current();
  detail::Reserve(L, 1);
  StackCheck check(L);
  lua_pushglobaltable(L);
  return TableRef(Ref::Pop(L));
}

Value State::GetGlobal(const std::string& name) const {
  return Globals().Get(name);
}

void State::SetGlobal(const std::string& name, const Value& value) {
  lua_State* L = core_->current();
  detail::Reserve(L, 3);
  StackCheck check(L);
  lua_pushlstring(L, name.data(), name.size());
  value.Push(L);
  detail::Protected(L, SetGlobalThunk, 2, 0);
}

Value State::GetPath(std::string_view path) const {
  lua_State* L = core_->current();
  detail::Reserve(L, 4);
  StackCheck check(L);
  lua_pushlstring(L, path.data(), path.size());
  detail::Protected(L, PathThunk, 1, 1);
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

// A missing value and one of another type both give nullopt, but an error during the walk still
// throws.
std::optional<TableRef> State::GetTable(std::string_view path) const {
  Value v = GetPath(path);
  if (!v.IsTable()) return std::nullopt;
  return v.AsTable();
}

std::optional<FunctionRef> State::GetFunction(std::string_view path) const {
  Value v = GetPath(path);
  if (!v.IsFunction()) return std::nullopt;
  return v.AsFunction();
}

std::vector<Value> State::Call(const FunctionRef& fn, std::span<const Value> args) {
  return fn.Call(args);
}

std::vector<Value> State::Call(std::string_view path, std::span<const Value> args) {
  auto fn = GetFunction(path);
  if (!fn) throw ScriptError("'" + std::string(path) + "' is not a function");
  return fn->Call(args);
}

lua::Namespace State::Namespace(std::string_view path) {
  lua::Namespace ns(core_->L, Globals(), "");
  while (!path.empty()) {
    size_t dot = path.find('.');
    // "hearth.UI" takes child "hearth", then "UI"; an empty path yields the globals themselves.
    ns = ns.Child(std::string(path.substr(0, dot)));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return ns;
}

bool State::Tick(int kilobytes) {
  return lua_gc(core_->L, LUA_GCSTEP, kilobytes) != 0;
}

void State::FullCollect() {
  lua_gc(core_->L, LUA_GCCOLLECT);
}

double State::MemoryKb() const {
  // Lua reports whole kilobytes and leftover bytes separately: 300 and 512 give 300.5.
  return lua_gc(core_->L, LUA_GCCOUNT) + lua_gc(core_->L, LUA_GCCOUNTB) / 1024.0;
}

GcMode State::SetGc(int pause, int stepmul, int stepsize) {
  // Also switches the collector to incremental mode; the result is the mode before the call.
  int previous = lua_gc(core_->L, LUA_GCINC, pause, stepmul, stepsize);
  return previous == LUA_GCGEN ? GcMode::Generational : GcMode::Incremental;
}

GcMode State::SetGenerational(int minormul, int majormul) {
  int previous = lua_gc(core_->L, LUA_GCGEN, minormul, majormul);
  return previous == LUA_GCGEN ? GcMode::Generational : GcMode::Incremental;
}

void State::StopGc() {
  lua_gc(core_->L, LUA_GCSTOP);
}

void State::RestartGc() {
  lua_gc(core_->L, LUA_GCRESTART);
}

bool State::GcRunning() const {
  return lua_gc(core_->L, LUA_GCISRUNNING) != 0;
}

}  // namespace kiln::lua
