#pragma once
// The client's one Lua machine and the by-name script calls the rest of the system makes.
// `Start` creates the machine, installs the module loader (loose files on Windows platforms,
// else text assets of the script bundles "lua/<first segment>.kiln3d"), registers the native
// modules and the script-facing classes, requests the script bundles and, a frame later, adds
// the frame-tick component. All members are class-level; the state lives in the current
// hearth::Runtime. Script failures reach C++ callers as kiln::lua::ScriptError.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hearth/script/script_bundle_source.h"
#include "kiln/core/routine.h"
#include "kiln/core/weak.h"
#include "kiln/lua/state.h"
#include "kiln/lua/value_list.h"

namespace kiln {
class GameObject;
}

namespace hearth {

// What the script host needs from the rest of the client; the game manager fills it.
struct LumoConfig {
  std::string basePath{};  // the package root, ending with "/"; loose scripts live under it
  std::shared_ptr<ScriptBundleSource> bundles{};
  // Where the frame-tick component goes; when unset, the object "GameManager" (created and
  // kept across scenes when missing).
  kiln::Weak<kiln::GameObject> managerObject{};
  // The game's scripts come from the content server, so its machine loads text chunks only and
  // cannot start processes or load native code; `hearth script` runs local files with all of Lua.
  kiln::lua::ScriptOrigin scriptOrigin = kiln::lua::ScriptOrigin::Downloaded;
};

// The Lua strings of the names CallFunction was asked for lately, kept in the registry, so a
// call every frame does not intern "T" and "F" again. The state's machine is made once, so
// the references stay valid as long as the cache.
struct CallKeyCache {
  struct Entry {
    std::string name;
    int tableKey = LUA_NOREF;  // registry references; none for the table when the name has no dot
    int functionKey = LUA_NOREF;

    // Names at one call site share their prefix ("Network.", "UIManager."), so the size and
    // the last byte rule out most others before the bytes are compared.
    [[nodiscard]] bool Is(std::string_view n) const {
      if (name.size() != n.size() || functionKey == LUA_NOREF) return false;
      if (n.empty()) return true;
      const char* a = name.data();
      const char* b = n.data();
      for (std::size_t i = n.size(); i-- > 0;)
        if (a[i] != b[i]) return false;
      return true;
    }
  };
  std::array<Entry, 8> entries;
  std::size_t next = 0;
};

struct LumoState {
  LumoConfig config;
  CallKeyCache callKeys;
  std::string luaDir = "Lua/";
  std::unique_ptr<kiln::lua::State> luaEnv;
  std::map<std::string, std::shared_ptr<ScriptBundle>, std::less<>> luaBundle;
  bool isLoad = false;
};

class LumoManager {
 public:
  using Value = kiln::lua::Value;
  using Values = kiln::lua::ValueList;

  [[nodiscard]] static LumoState& state();
  // The machine, or null before Start.
  [[nodiscard]] static kiln::lua::State* luaEnv();
  [[nodiscard]] static bool isLoad() { return state().isLoad; }
  // Replaces the configuration of the current runtime; the loader reads it on each request, so
  // a new bundle source takes effect for the next require.
  static void Install(LumoConfig config) { state().config = std::move(config); }

  // Runs across frames; the caller starts it on a component and waits for it. `onLoaded` runs
  // in the step that ends the routine, right after the frame-tick component is added, so a main
  // module it requires defines the tick globals before that component first runs (a routine
  // waiting on this one resumes a frame later).
  [[nodiscard]] static kiln::Routine Start(std::function<void()> onLoaded = {});
  // The synchronous first half of Start: machine, loader, native modules, classes.
  static void CreateEnv();

  // The module loader: the module's bytes, or none (the machine then tries its other loaders).
  [[nodiscard]] static std::optional<std::string> LoadFile(const std::string& file);
  // The loose script file for a module path under `rootPath`, or none.
  [[nodiscard]] static std::optional<std::string> ReadFile(std::string resPath,
                                                           const std::string& rootPath);
  static void OpenLibs();
  static void SetGc(int gcPause, int gcStepmul);

  // Calls "T.F" (F of global table T; later dots stay in F) or the global "F". When T is not
  // loaded yet its module is required, "获取table失败:" + T is logged and nothing is called.
  // A missing function throws.
  static Values CallFunction(std::string_view funName, const Values& args);
  // The same without building arrays: the arguments are read in place (they may view
  // `results`) and the results overwrite `results` in place, so a reused array allocates
  // nothing for nil, booleans and numbers. When the call throws, `results` is left as it was.
  static void CallFunction(std::string_view funName, std::span<const Value> args, Values& results);
  // "GDispatchNotify"(args...) when the machine and the function exist.
  static void DispatchNotify(const Values& args);
  static void SendMsg(std::int32_t msgID, const kiln::lua::TableRef& msgData);

  // None without a machine (or when the table is missing).
  [[nodiscard]] static std::optional<kiln::lua::TableRef> GetTable(std::string_view tabName);
  // A missing table throws; a missing function is none.
  [[nodiscard]] static std::optional<kiln::lua::FunctionRef> GetLuaFunc(
      const std::optional<std::string>& tabName, std::string_view funcName);
  // A missing table or function throws; none without a machine.
  static std::optional<Values> CallLuaFunc(const std::optional<std::string>& tabName,
                                           std::string_view funcName, const Values& args);
  // None for no table name, no machine or no such key; a missing table throws.
  [[nodiscard]] static std::optional<Value> CallLuaField(const std::optional<std::string>& tabName,
                                                         std::string_view fieldName);
  // The text of debug.traceback(), or " lua Traceback error \n" + the failure.
  [[nodiscard]] static std::string getTraceback();
  // Forgets the requested script bundles (their release belongs to the asset registry).
  static void Clear();
  // The object the client's managers live on: `config.managerObject`, else the object
  // "GameManager" (created and kept across scenes when missing), remembered in the config.
  // Null without a running engine.
  [[nodiscard]] static kiln::GameObject* ManagerObject();

 private:
  static kiln::lua::State& Require();
  template <class Reader>
  static void CallFunctionWith(std::string_view funName, std::span<const Value> args,
                               Values& results, Reader reader);
  static void CallFunctionSlow(kiln::lua::State& lua, std::string_view funName,
                               std::span<const Value> args, Values& results);
  static std::shared_ptr<ScriptBundle> RequestBundle(const std::string& key);
  // A module's text from the script bundles; nothing, with the reason in `error` (left empty
  // for a plain name, which no bundle holds), when it is not there. Logs nothing.
  static std::optional<std::string> FindInBundles(const std::string& file, std::string& error);
  static void AddUpdater();
};

}  // namespace hearth
