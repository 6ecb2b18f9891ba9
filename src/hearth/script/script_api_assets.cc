// The asset runtime as the scripts see it: hearth.Assets (the registry), hearth.AssetRequest
// and hearth.BundleRequest (load requests, shared with the registry), hearth.ResTypeData,
// hearth.LoadState, and hearth.PoolRoot.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hearth/assets/assets.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_api.h"
#include "hearth/script/script_asset_handles.h"
#include "hearth/util/pool_root.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/lua/class_registry.h"

namespace hearth {

using resfw::AssetRequest;
using resfw::Assets;
using resfw::BundleRequest;
using resfw::ResTypeData;

// A resource-type table from a script: {[resType] = ResTypeData or {root=, type=, suffix=}}.
struct ResTypeTable {
  // Keys are narrowed from Lua integers; the Stack reader below checks the int32 range before it
  // stores one.
  std::map<std::int32_t, ResTypeData> entries;
};

// The dependency table: bundle name → dependency names.
struct DependencyTable {
  // Bundle and dependency names are owned copies, so the table stays valid after the Lua strings
  // or registry views it was filled from are gone.
  std::unordered_map<std::string, std::vector<std::string>> entries;
};

}  // namespace hearth

namespace kiln::lua {

namespace {

// Raw field read (no metamethods: nothing may raise a Lua error here). Leaves the value on top.
int RawField(lua_State* L, int table, const char* key) {
  // `table` must be an absolute index: the key pushed here shifts every relative one. The raw get
  // then replaces the key with the value, so the stack grows by one slot.
  lua_pushstring(L, key);
  return lua_rawget(L, table);
}

// Accepts real strings only, so a number is refused and not converted. A missing field gives an
// empty string when it is optional and throws when it is required: root = 5 under key 3 fails with
// "root (string) expected for resource type 3, got number". The stack is level again on every way
// out.
std::string RawString(lua_State* L, int table, const char* key, bool required,
                      const std::string& where) {
  StackCheck check(L);
  int t = RawField(L, table, key);
  if (t == LUA_TNIL && !required) {
    lua_pop(L, 1);
    return {};
  }
  if (t != LUA_TSTRING) {
    std::string got = luaL_typename(L, -1);
    lua_pop(L, 1);
    throw BadValue(std::string(key) + " (string) expected for " + where + ", got " + got);
  }
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // Copied by length before the pop: zeros inside the string survive, and the pointer need not
  // stay valid once Lua may collect the value.
  std::string out(s, n);
  lua_pop(L, 1);
  return out;
}

}  // namespace

template <>
struct Stack<hearth::ResTypeTable> {
  // Walks the whole table and returns a complete copy or throws BadValue; one bad entry discards
  // everything read so far. Each error names the resource type it belongs to, because a script
  // usually passes many entries at once.
  static hearth::ResTypeTable Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) detail::ThrowBad(L, index, "table");
    // Made absolute because the traversal keeps a key and a value on top of the stack; an index of
    // -1 would soon point at one of those.
    index = lua_absindex(L, index);
    detail::Reserve(L, 4);
    StackCheck check(L);
    hearth::ResTypeTable out;
    lua_pushnil(L);
    while (lua_next(L, index)) {
      // key at -2, value at -1; every path below pops the value before the next lua_next.
      int ok = 0;
      // The type test comes first because lua_tointegerx would also accept the string "3". A key
      // of 3.5 leaves `ok` at 0, and 2147483648 converts but fails the range test, so the cast
      // below cannot wrap it to a negative number.
      lua_Integer key = lua_type(L, -2) == LUA_TNUMBER ? lua_tointegerx(L, -2, &ok) : 0;
      if (!ok || key < INT32_MIN || key > INT32_MAX) {
        std::string got = detail::TypeNameAt(L, -2);
        lua_pop(L, 2);
        throw BadValue("resource type (int32 key) expected, got " + got);
      }
      const std::string where = "resource type " + std::to_string(key);
      hearth::resfw::ResTypeData data;
      try {
        // A native ResTypeData object is copied whole. Only a plain table is read field by field,
        // where `root` has to be a string and `suffix` may be left out.
        if (detail::ToBox(L, -1)) {
          data = Stack<hearth::resfw::ResTypeData>::Get(L, -1);
        } else if (lua_istable(L, -1)) {
          // The field reads push onto the stack, so the entry needs an absolute index as well.
          const int value = lua_absindex(L, -1);
          data.root = RawString(L, value, "root", true, where);
          data.suffix = RawString(L, value, "suffix", false, where);
          RawField(L, value, "type");
          try {
            data.type = Stack<hearth::AssetTypeArg>::Get(L, -1).type;
          } catch (const BadValue& e) {
            // Removes the `type` field first, so that the outer handler finds just the key and the
            // value, which are the two slots it pops.
            lua_pop(L, 1);
            throw BadValue(std::string(e.what()) + " for " + where);
          }
          lua_pop(L, 1);
        } else {
          throw BadValue("ResTypeData expected for " + where + ", got " +
                         detail::TypeNameAt(L, -1));
        }
      } catch (...) {
        // Drops the key as well as the value, since the traversal ends here; the normal path pops
        // the value alone and leaves the key for lua_next.
        lua_pop(L, 2);
        throw;
      }
      out.entries[static_cast<std::int32_t>(key)] = std::move(data);
      lua_pop(L, 1);
    }
    return out;
  }
};

// Pushed as an array at once, while the view is valid.
template <>
struct Stack<hearth::resfw::DependencyList> {
  // Shifts the native index by one, so deps[0] becomes element 1 in Lua. An empty list gives an
  // empty table, not nil, and scripts can take its length without a test.
  static void Push(lua_State* L, const hearth::resfw::DependencyList& deps) {
    lua_createtable(L, static_cast<int>(deps.size()), 0);
    detail::Reserve(L, 2);
    for (size_t i = 0; i < deps.size(); ++i) {
      Stack<std::string_view>::Push(L, deps[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
};

template <>
struct Stack<hearth::DependencyTable> {
  // Builds a fresh Lua table of arrays with one hash slot reserved per bundle. lua_setfield pops
  // each array, so the outer table is back on top for the next bundle and at the end.
  static void Push(lua_State* L, const hearth::DependencyTable& t) {
    detail::Reserve(L, 3);
    lua_createtable(L, 0, static_cast<int>(t.entries.size()));
    for (const auto& [bundle, deps] : t.entries) {
      Stack<std::vector<std::string>>::Push(L, deps);
      lua_setfield(L, -2, bundle.c_str());
    }
  }
  // The reverse of Push: string keys naming bundles, each with a list of names. As with the
  // resource types, the caller gets the full table or a BadValue, never part of one.
  static hearth::DependencyTable Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) detail::ThrowBad(L, index, "table");
    index = lua_absindex(L, index);
    detail::Reserve(L, 4);
    StackCheck check(L);
    hearth::DependencyTable out;
    lua_pushnil(L);
    while (lua_next(L, index)) {
      // This test must come before lua_tolstring, which turns a number key into a string in place
      // on the stack; lua_next would then look for a key the table does not have.
      if (lua_type(L, -2) != LUA_TSTRING) {
        std::string got = detail::TypeNameAt(L, -2);
        lua_pop(L, 2);
        throw BadValue("bundle name (string key) expected, got " + got);
      }
      size_t n = 0;
      const char* name = lua_tolstring(L, -2, &n);
      std::string bundle(name, n);
      try {
        out.entries[bundle] = Stack<std::vector<std::string>>::Get(L, -1);
      } catch (const BadValue& e) {
        // Pops the value and the key before rethrowing, and adds the bundle's name to the message
        // so that the faulty list can be found in a large table.
        lua_pop(L, 2);
        throw BadValue(std::string(e.what()) + " in the dependencies of " + bundle);
      }
      lua_pop(L, 1);
    }
    return out;
  }
};

}  // namespace kiln::lua

namespace hearth {
namespace {

using kiln::lua::FunctionRef;
using kiln::lua::Value;

// Gives the script a stated reason where a null registry would otherwise be dereferenced.
Assets& RequireAssets(Assets* a) {
  if (!a) throw std::runtime_error("the asset registry needs a running engine");
  return *a;
}

// Script callbacks added with AddListener. The native request keeps each one as a callback
// owning its Lua function; the table maps a request's script callbacks back to their listener
// ids so that RemoveListener(fn) can find them. An entry leaves the table, and its Lua
// function is released, when the request drops the callback (completion, release, unload).
class ScriptListeners : public std::enable_shared_from_this<ScriptListeners> {
 public:
  // Owned by the callback the request holds, through a shared pointer; the table keeps only a raw
  // pointer to it. The destructor is therefore what takes that raw pointer out of the table before
  // it dangles. `table` is weak because a request can outlive the table, and then there is nothing
  // to forget.
  struct Entry {
    FunctionRef fn;
    resfw::ListenerId id = 0;
    const AssetRequest* request = nullptr;
    std::weak_ptr<ScriptListeners> table;
    ~Entry() {
      if (auto t = table.lock()) t->Forget(this);
    }
  };

  // Ownership runs from the request to its callback, to the Entry, to the Lua function. When the
  // request drops the callback, the whole chain goes and the table needs no separate cleanup.
  void Add(AssetRequest& request, FunctionRef fn) {
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    entry->request = &request;
    entry->table = weak_from_this();
    Entry* raw = entry.get();
    // Listed before AddListener is called, so that the entry is already in the table whenever its
    // destructor comes to remove it.
    byRequest_[&request].push_back(raw);
    // A synchronous request that is already done runs the callback inside AddListener and
    // keeps nothing; the entry then dies with `entry` at the end of this scope.
    resfw::ListenerId id = request.AddListener([entry](AssetRequest& r) {
      // The script receives a shared handle made from the request itself, so it may keep the
      // request beyond the callback. This needs every request that reaches Add to be owned by a
      // shared_ptr already.
      kiln::lua::Function<void(std::shared_ptr<AssetRequest>)> call(entry->fn);
      call(r.shared_from_this());
    });
    // `entry` still owns the object at this point, so writing through the raw pointer is valid
    // even when the request has kept no callback.
    raw->id = id;
  }

  // Finds the entry by comparing Lua functions, since the request itself knows listeners only by
  // id. It removes the first match: a function added twice has to be removed twice. An unknown
  // request or function gives false.
  bool Remove(AssetRequest& request, const FunctionRef& fn) {
    auto it = byRequest_.find(&request);
    if (it == byRequest_.end()) return false;
    for (Entry* e : it->second) {
      if (e->fn.Same(fn)) {
        // The id is copied out because the entry dies during the call. The loop must return
        // straight away too: Forget erases from the very vector being walked, and may erase its
        // map slot.
        const resfw::ListenerId id = e->id;
        return request.RemoveListener(id);  // destroys the entry, which forgets itself
      }
    }
    return false;
  }

 private:
  // Runs from the Entry destructor, so it uses the request pointer only as a map key and never
  // reads through it. An emptied list is erased with its key, so that a later request at the same
  // address does not meet an old slot.
  void Forget(Entry* e) {
    auto it = byRequest_.find(e->request);
    if (it == byRequest_.end()) return;
    std::erase(it->second, e);
    if (it->second.empty()) byRequest_.erase(it);
  }

  std::unordered_map<const AssetRequest*, std::vector<Entry*>> byRequest_;
};

// Script-side values of the registry that only the scripts use.
struct ScriptAssetsState {
  // Has to be held by a shared_ptr: Add calls weak_from_this, which yields an empty pointer on an
  // object without a shared owner, and entries could then no longer remove themselves.
  std::shared_ptr<ScriptListeners> listeners = std::make_shared<ScriptListeners>();
  // Kept for the scripts; the registry loads from bundles only (its runtime mode), so it never
  // calls this loader.
  std::optional<FunctionRef> loadDelegate;
};

// Looked up on each call and not kept by the bindings, so listeners and the loader belong to
// whichever Runtime is current when the script calls.
ScriptAssetsState& ScriptState() {
  return Runtime::Current().State<ScriptAssetsState>();
}

// A script that passes nil or leaves the argument out gets normal priority; a given number is
// handed on without a range check.
std::int32_t Priority(std::optional<std::int32_t> p) {
  return p.value_or(resfw::LOADPRIORITY_NORMAL);
}

void RegisterRequests(kiln::lua::Namespace& ns) {
  ns.Enum<resfw::LoadState>("LoadState", {{"Init", resfw::LoadState::Init},
                                          {"LodOut", resfw::LoadState::LodOut},
                                          {"LoadAssetBundle", resfw::LoadState::LoadAssetBundle},
                                          {"LoadAsset", resfw::LoadState::LoadAsset},
                                          {"Loaded", resfw::LoadState::Loaded},
                                          {"Unload", resfw::LoadState::Unload}});

  // AddListener and RemoveListener go through ScriptListeners because a script identifies a
  // listener by its function. RemoveListener drops the bool result, so a script is not told when
  // the function was not registered.
  ns.Class<AssetRequest>("AssetRequest")
      .Method("Release", [](AssetRequest& r) { r.Release(); })
      .Method("IsUseUnload", [](AssetRequest& r, float nowTime,
                                float outTime) { return r.IsUseUnload(nowTime, outTime); })
      .Method("AddListener", [](AssetRequest& r,
                                FunctionRef fn) { ScriptState().listeners->Add(r, std::move(fn)); })
      .Method("RemoveListener",
              [](AssetRequest& r, FunctionRef fn) { ScriptState().listeners->Remove(r, fn); })
      .Field("name", &AssetRequest::name)
      .ReadOnlyProperty("guid", [](const AssetRequest& r) { return r.guid(); })
      .ReadOnlyProperty("loadState", [](const AssetRequest& r) { return r.loadState(); })
      .ReadOnlyProperty("isDone", [](const AssetRequest& r) { return r.isDone(); })
      .ReadOnlyProperty("progress", [](const AssetRequest& r) { return r.progress(); })
      .ReadOnlyProperty("error", [](const AssetRequest& r) { return r.error(); })
      .ReadOnlyField("text", &AssetRequest::text)
      .ReadOnlyProperty("bytes",
                        [](const AssetRequest& r) {
                          // A Lua string can hold any byte, so the data passes unchanged; the
                          // explicit size keeps it from ending at the first zero.
                          return std::string_view(reinterpret_cast<const char*>(r.bytes.data()),
                                                  r.bytes.size());
                        })
      .ReadOnlyProperty("asset", [](const AssetRequest& r) { return r.asset.get(); });

  // `guid` is bound again here so that the call resolves on BundleRequest and not on its base. The
  // other AssetRequest members come through Base.
  ns.Class<BundleRequest>("BundleRequest")
      .Base<AssetRequest>()
      .Field("assetBundleName", &BundleRequest::assetBundleName)
      .ReadOnlyProperty("guid", [](const BundleRequest& r) { return r.guid(); })
      .ReadOnlyProperty("assetBundle", [](const BundleRequest& r) {
        // Handed over as the general engine object and as a raw pointer, so the script gets no
        // share in the bundle's ownership.
        return static_cast<kiln::Object*>(r.assetBundle().get());
      });
  // BundleRequest() makes a request that no registry knows, shared like every other one.
  lua_State* L = ns.table().Thread();
  // Must follow the Class call above, which creates the record that Find looks up; the result is
  // used without a null test. The returned 1 tells Lua that one value was pushed.
  kiln::lua::detail::GetCore(L)->Find(typeid(BundleRequest))->construct = [](lua_State* L) {
    PushAssetRequest(L, std::make_shared<BundleRequest>());
    return 1;
  };

  // `type` passes through AssetTypeArg in both directions, so an assignment accepts the same forms
  // as the `type` field of a plain table in a ResTypeTable.
  ns.Class<ResTypeData>("ResTypeData")
      .Constructor()
      .Field("root", &ResTypeData::root)
      .Property(
          "type", [](const ResTypeData& d) { return AssetTypeArg{d.type}; },
          [](ResTypeData& d, AssetTypeArg t) { d.type = t.type; })
      .Field("suffix", &ResTypeData::suffix);
}

void RegisterRegistryStatics(kiln::lua::ClassBuilder<Assets>& b) {
  b.StaticReadOnlyProperty("Instance", [] { return Assets::Instance(); })
      .StaticMethod("InitResTypeData",
                    [](std::optional<ResTypeTable> tab) {
                      // nil is accepted and passes an empty map, the same as an empty table would.
                      return Assets::InitResTypeData(tab ? std::move(tab->entries)
                                                         : std::map<std::int32_t, ResTypeData>{});
                    })
      .StaticMethod("SetResTypeData",
                    [](std::int32_t resType, std::string root, AssetTypeArg type,
                       std::optional<std::string> suffix) {
                      Assets::SetResTypeData(resType, std::move(root), type.type,
                                             suffix.value_or(""));
                    })
      .StaticMethod("CheckExistPath",
                    [](std::string_view path) { return Assets::CheckExistPath(path); })
      .StaticMethod("GetDataPath",
                    [](const std::string& bundle) { return Assets::GetDataPath(bundle); })
      .StaticMethod("GetAllDependencies",
                    [](const std::string& bundle) { return Assets::GetAllDependencies(bundle); })
      .StaticMethod("SetAsyncCallTime", [](float timeRota, float maxTime) {
        Assets::SetAsyncCallTime(timeRota, maxTime);
      });

  // Each getter and setter reaches the registry when the script uses the property, not at
  // registration, so a value changed on the native side is seen at the next read.
  b.StaticProperty(
       "basePath", [] { return Assets::basePath(); },
       [](std::string p) { Assets::basePath() = std::move(p); })
      .StaticProperty(
          "updatePath", [] { return Assets::updatePath(); },
          [](std::string p) { Assets::updatePath() = std::move(p); })
      .StaticProperty(
          "loadDelegate", [] { return ScriptState().loadDelegate; },
          [](std::optional<FunctionRef> fn) { ScriptState().loadDelegate = std::move(fn); })
      .StaticProperty(
          "_bundleToDependencies",
          [] {
            // Scripts get a copy built for this one read. Changing an entry in it has no effect on
            // the registry until the whole table is assigned back.
            DependencyTable t;
            Assets::registry().manifestTables().ForEachDependencyEntry(
                [&](std::string_view bundle, const resfw::DependencyList& deps) {
                  t.entries.emplace(bundle, deps.ToVector());
                });
            return t;
          },
          [](std::optional<DependencyTable> t) {
            // Replaces the dependencies and does not merge: a bundle absent from the new table
            // loses its entry, and nil clears them all. The script's table was converted in full
            // before this runs, so a malformed one throws while the old entries are still in
            // place.
            auto& tables = Assets::registry().manifestTables();
            tables.ClearDependencies();
            if (t)
              for (const auto& [bundle, deps] : t->entries) tables.SetDependencies(bundle, deps);
          })
      // One shared empty array: assigning it anything but an empty array would give every
      // bundle without an entry dependencies it does not have.
      .StaticProperty(
          "nullArrStr", [] { return Assets::registry().nullArrStr(); },
          [](std::vector<std::string> v) {
            if (!v.empty()) throw std::invalid_argument("Assets.nullArrStr stays empty");
          })
      .StaticProperty(
          "minFps", [] { return Assets::unloader().minFps; },
          [](float v) { Assets::unloader().minFps = v; })
      .StaticProperty(
          "minOutFps", [] { return Assets::registry().minOutFps; },
          [](float v) { Assets::registry().minOutFps = v; })
      .StaticProperty(
          "test_IsOpenLog", [] { return Assets::registry().test_IsOpenLog; },
          [](bool v) { Assets::registry().test_IsOpenLog = v; })
      .StaticProperty(
          "test_callOutTime", [] { return Assets::registry().test_callOutTime; },
          [](float v) { Assets::registry().test_callOutTime = v; });
}

// Optional arguments at the end fall back to a synchronous load, normal priority and a scene load
// that is not additive. LoadAsset(path, type) thus runs with isAsync false, and a script that
// wants to set only the priority still has to pass something, such as nil, for isAsync.
void RegisterLoadEntries(kiln::lua::ClassBuilder<Assets>& b) {
  b.StaticMethod("LoadAsset",
                 [](std::string_view path, AssetTypeArg type, std::optional<bool> isAsync,
                    std::optional<std::int32_t> priority) {
                   return Assets::LoadAsset(path, type.type, isAsync.value_or(false),
                                            Priority(priority));
                 })
      .StaticMethod("LoadAssetByResType",
                    [](std::int32_t resType, std::string_view resPath, std::optional<bool> isAsync,
                       std::optional<std::int32_t> priority) {
                      return Assets::LoadAssetByResType(resType, resPath, isAsync.value_or(false),
                                                        Priority(priority));
                    })
      .StaticMethod(
          "LoadExternalAsset",
          [](const std::string& path, AssetTypeArg type, std::optional<std::int32_t> priority) {
            return Assets::LoadExternalAsset(path, type.type, Priority(priority));
          })
      .StaticMethod("LoadBundle",
                    [](const std::string& name, std::optional<bool> isAsync,
                       std::optional<std::int32_t> priority) {
                      return Assets::LoadBundle(name, isAsync.value_or(false), Priority(priority));
                    })
      .StaticMethod("LoadBundleType",
                    [](const std::string& name, std::optional<AssetTypeArg> type,
                       std::optional<std::int32_t> priority) {
                      // Without a type the default-constructed AssetTypeArg decides which one is
                      // passed.
                      return Assets::LoadBundleType(name, type.value_or(AssetTypeArg{}).type,
                                                    Priority(priority));
                    })
      .StaticMethod("LoadBundleAsset",
                    [](std::shared_ptr<BundleRequest> request, std::string_view bundleName,
                       AssetTypeArg type) {
                      // The bundle keeps what it loaded; scripts watch the object.
                      return static_cast<kiln::Object*>(
                          Assets::LoadBundleAsset(request, bundleName, type.type).get());
                    })
      .StaticMethod("LoadSceneAsync",
                    [](std::string_view path, std::optional<bool> additive) {
                      return Assets::LoadSceneAsync(path, additive.value_or(false));
                    })
      .StaticMethod("LoadSceneByResType", [](std::int32_t resType, std::string_view resPath,
                                             std::optional<bool> additive) {
        return Assets::LoadSceneByResType(resType, resPath, additive.value_or(false));
      });
}

// UnloadAssetNow / UnloadBundleNow take a name or a request.
template <class R>
bool UnloadNowOf(Value key, bool (*byName)(const std::string&),
                 bool (*byRequest)(const std::shared_ptr<AssetRequest>&)) {
  // A string picks the lookup by name and nil answers false without reaching the registry.
  // Anything else has to convert to a shared R, or the script gets an invalid_argument that says
  // what was expected.
  if (key.IsString()) return byName(key.AsString());
  if (key.IsNil()) return false;
  lua_State* L = key.AsRef().Thread();
  kiln::lua::detail::Reserve(L, 1);
  kiln::lua::StackCheck check(L);
  // Stack::Get reads from a stack slot, so the value goes back on the stack for the conversion and
  // is popped on both ways out.
  key.Push(L);
  std::shared_ptr<R> request;
  try {
    request = kiln::lua::Stack<std::shared_ptr<R>>::Get(L, -1);
  } catch (const kiln::lua::BadValue& e) {
    lua_pop(L, 1);
    throw std::invalid_argument(std::string("name or request expected (") + e.what() + ")");
  }
  // The shared pointer now keeps the request alive, so its slot can go before the unload starts.
  lua_pop(L, 1);
  return byRequest(request);
}

void RegisterReleaseEntries(kiln::lua::ClassBuilder<Assets>& b) {
  // One function serves all three names: a bundle request arrives as its AssetRequest base, and
  // nil is ignored, so scripts may release a request they never obtained.
  auto release = [](std::shared_ptr<AssetRequest> r) {
    if (r) r->Release();
  };
  b.StaticMethod("UnloadAsset", release)
      .StaticMethod("UnloadScene", release)
      .StaticMethod("UnloadBundle", release)
      .StaticMethod("UnloadAssetNow",
                    [](Value key) {
                      // The same name is passed twice because UnloadAssetNow is overloaded; the
                      // parameter types of UnloadNowOf pick the string version first and the
                      // request version second.
                      return UnloadNowOf<AssetRequest>(std::move(key), &Assets::UnloadAssetNow,
                                                       &Assets::UnloadAssetNow);
                    })
      .StaticMethod("UnloadBundleNow", [](Value key) {
        // R decides only which requests a script may pass here; the pointer is converted to the
        // AssetRequest base for the call.
        return UnloadNowOf<BundleRequest>(std::move(key), &Assets::UnloadBundleNow,
                                          &Assets::UnloadBundleNow);
      });
}

// These need an instance on the script side, though several ignore it and forward to class-level
// functions. The ones that use `a` act on the component itself.
void RegisterRegistryMembers(kiln::lua::ClassBuilder<Assets>& b) {
  b.Method("GetAllAssetPaths", [](Assets&) { return Assets::GetAllAssetPaths(); })
      .Method("Initialize", [](Assets&) { Assets::Initialize(); })
      .Method("InitManifest",
              [](Assets& a, std::optional<bool> isRun) {
                // The routine is started on the registry component, so the call returns while the
                // work may go on over later frames. The script gets no handle to wait on.
                a.StartRoutine(Assets::InitManifest(isRun.value_or(false)));
              })
      .Method("ClearAllAssetsBundlesNow", [](Assets&) { Assets::ClearAllAssetsBundlesNow(); })
      .Method("UnloadUnusedAssetsNow", [](Assets&) { Assets::UnloadUnusedAssetsNow(); })
      .Method("CheckAutoUnload",
              [](Assets& a, bool isAuto, std::optional<std::int32_t> checkTime,
                 std::optional<std::int32_t> outTime, std::optional<float> expendRota) {
                // Arguments left out keep the component's present settings: CheckAutoUnload(true,
                // 30) passes 30 as the check time and the current autoUnloadOutTime and
                // autoUnloadExpendRota unchanged.
                a.CheckAutoUnload(isAuto, checkTime.value_or(a.autoUnloadCheckTime),
                                  outTime.value_or(a.autoUnloadOutTime),
                                  expendRota.value_or(a.autoUnloadExpendRota));
              })
      .Method("SetFps",
              [](Assets& a, bool isShowGUI, bool isCalcAve) { a.SetFps(isShowGUI, isCalcAve); })
      .ReadOnlyProperty("fps", [](const Assets& a) { return a.fps(); });
}

void RegisterAssets(kiln::lua::Namespace& ns) {
  // Assets() answers the one registry component, as Instance does.
  auto b =
      ns.Class<Assets>("Assets").Constructor([] { return &RequireAssets(Assets::Instance()); });
  // The four groups receive the same builder by reference, so all their members land on the one
  // `Assets` class.
  RegisterRegistryStatics(b);
  RegisterLoadEntries(b);
  RegisterReleaseEntries(b);
  RegisterRegistryMembers(b);
}

// PoolRootTag has no data and is never created; it only gives the class registry a distinct C++
// type for a class made of static functions.
void RegisterPoolRoot(kiln::lua::Namespace& ns) {
  struct PoolRootTag {};
  // Tested on each call and not at registration, so the API can be registered on a machine that
  // runs without an engine.
  auto requireEngine = [] {
    if (!Runtime::Current().engine()) throw std::runtime_error("PoolRoot needs a running engine");
  };
  ns.Class<PoolRootTag>("PoolRoot")
      .StaticMethod("Get",
                    [requireEngine](const std::string& rootName) {
                      requireEngine();
                      return PoolRoot::Get(rootName);
                    })
      .StaticMethod("Destroy", [requireEngine](const std::string& rootName) {
        requireEngine();
        PoolRoot::Destroy(rootName);
      });
}

// The traceback of the coroutine or chunk the game's machine is running.
class LuaTraceback final : public resfw::ScriptTraceback {
 public:
  // Gives an empty string when no machine exists, so logging works before Start as well.
  [[nodiscard]] std::string Traceback() const override {
    kiln::lua::State* machine = LumoManager::luaEnv();
    if (!machine) return {};
    // Uses the thread that is running now: a coroutine has its own stack, and a trace of the main
    // thread would not show its frames. Level 0 starts the trace at the innermost function.
    lua_State* L = kiln::lua::detail::GetCore(machine->get())->current();
    luaL_traceback(L, L, nullptr, 0);
    // Copied before the pop, after which Lua may collect the string.
    std::string trace = lua_tostring(L, -1);
    lua_pop(L, 1);
    return trace;
  }
};

}  // namespace

// The installed traceback object keeps no pointer to `lua`; it asks LumoManager for the machine
// each time, so it does not depend on this one staying alive.
void RegisterAssetsApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("hearth");
  RegisterRequests(ns);
  RegisterAssets(ns);
  RegisterPoolRoot(ns);
  // "invalid path " logs carry the script's traceback.
  Assets::InstallTraceback(std::make_shared<LuaTraceback>());
}

}  // namespace hearth
