#include "hearth/script/script_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "hearth/config/env_config.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "hearth/script/script_fixture.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/versions.h"
#include "hearth/util/object_pool.h"
#include "hearth/util/platform_utility.h"
#include "kiln/lua/core.h"

namespace hearth {
namespace {

using ::testing::HasSubstr;

// The script-visible classes of the system, as the scripts' contract lists them. Methods
// carry "*" when static. `pending` names a class not built yet (every member skipped) or,
// for a class that exists, the members it does not offer yet.
struct ApiRow {
  // Written without the namespace: the name test puts "hearth." in front, so "Assets" is looked up
  // as "hearth.Assets".
  const char* cls;
  // Names are separated by spaces. A literal continued on the next source line needs a space
  // before the break, or two names run together into one that is never found.
  const char* methods;
  // Fields that must have a setter. Static and instance fields share this list and carry no star,
  // because the check looks in both places.
  const char* readWrite;
  // Fields that must have no setter. Giving one of them a setter in the binding fails the name
  // test until the name moves to readWrite.
  const char* readOnly;
  // When true, the constructor check is skipped too. Should the class be registered all the same,
  // its reachable names are still compared with the row.
  bool classPending = false;
  // Written without the star, which is cut off before the comparison: "GetMacAddress*" in methods
  // is "GetMacAddress" here. A pending name must stay in its main list as well, because only names
  // found there are counted or allowed.
  const char* pendingMembers = "";
};

// clang-format off
const ApiRow kApi[] = {
  {"AudioAsset", "Play Pause Stop ResetData Unload", "DefaultVolume Volume AssetName audioSource", ""},
  {"AudioManager", "CreateMusic CreateSFX Recycle", "IsMusicOn IsSoundOn TotalVolume MusicVolume SFXVolume", ""},
  {"AutoSorting", "", "offset", ""},
  {"BlurImg", "ShowBlur", "canShot blurObj", ""},
  {"BuglyManager", "Init TestJavaCrash SetUserId SetDeviceId SetAllThreadStackEnable SetIsDevelopmentDevice "
   "SetbuglylogCache Buglylog PostException", "", "Instance IsInitialized"},
  {"DynamicCircularScrollView", "Init Clear AddTextItem MoveToIndex UpdateItem DisposeAll OnBeginDrag OnDrag OnEndDrag",
   "m_Direction m_SpacingH m_SpacingV m_StartX m_StartY m_CellGameObjectList endDrag startDrag MovePos", "", true},
  {"UICircularScrollView", "Init UpdateList UpdateCell MoveToIndex ShowList UpdateSize DisposeAll OnBeginDrag OnDrag "
   "OnEndDrag", "m_Direction m_Row m_SpacingH m_SpacingV m_StartX m_StartY m_CellGameObject endDrag AnginDrag", "", true},
  {"DebugUtil", "Start* Stop* SetThreshold*", "", ""},
  {"DropDownEx", "", "", ""},
  {"EnvConfig", "", "Instance checkVersion loadResFromAssetBundle loadLuaFromAssetBundle enableVFS "
   "loadAssetBundleFromCDN centerServerUrl resServerUrl uploadUrl isDebug version channel package phoneModel "
   "availMem otherParam extraParam buglyAndroidId buglyIosId isOpenBugly isWebGL", "httpFlag cdnUrl isNoSDK"},
  {"EventTriggerListener", "Get* AddClick* RemoveClick* OnPointerClick OnPointerDown OnPointerEnter OnPointerExit "
   "OnPointerUp OnSelect OnUpdateSelected OnMove OnDrag OnBeginDrag OnEndDrag CanClick CanClickGo* GetClickUiNames*",
   "onClick onDown onEnter onExit onUp onSelect onUpdateSelect onMove onDrag onBeginDrag onEndDrag TestLongTime", ""},
  {"FighterPause", "Pause Stop", "Continue", "", true},
  {"FontGradient", "ModifyMesh", "topColor bottomColor", "", false, "ModifyMesh"},
  {"GuideMask", "Guide GetGuideObjPos WorldToScreenPoint IsRaycastLocationValid GuideNotify",
   "inputPos Instance canClick", "", true},
  {"ImageEx", "SetSprite SetSpriteNew SetTexture SetTextureNew SetTextureJPG SetTextureJPGNew SetExternalTexture "
   "SetNativeSize SetGraying Unload", "", ""},
  {"Localization", "TestLoadFunction* Load* Set* Get* GetText* Format* LoadLanguageConfig* SetKeyLang* SetLanguage*",
   "language loadFunction localizationHasBeenSet mOldDictionary", "instance"},
  // The pump publishes itself; scripts read Instance but do not replace it.
  {"NetManager", "SendConnect Disconnect Reconnect SendMessage AddEvent*", "", "Instance"},
  {"ObjectPool", "PushObj PopObj Clear Pop* Push* Remove*", "", ""},
  {"OutlineEx", "ClearOutlineMat* UpdateAlpha ModifyMesh", "color width OutlineColor OutlineWidth", "", false,
   "ModifyMesh"},
  {"PlatformUtility", "", "", "IsAndroid IsIPhone IsEditor IsWindows PlatformName"},
  {"PoolRoot", "Get* Destroy*", "", ""},
  {"SDKManager", "Login* PointOut* UpdatePlayerInfo* Logout* SendEvent* CallSDKInterface*", "", "Instance"},
  {"SceneScrollChild", "UpdateProgress", "speed pos", "", true},
  {"SceneScroll", "UpdateProgress", "progress", "", true},
  {"SplitFrameMgr", "Init AddLua", "", "Inst", true},
  {"SplitFrame", "Clear", "intParam1 floatParam1 doubleParam1 strParam1 objParam1 goParam1 audioSource callParam1",
   "splitFrameCall splitFrameLuaCall", true},
  {"TextEx", "OnLocalize SeleCtFont", "text KeyString IsOpenLocalize m_characterSpacing", ""},
  {"UIRefRoot", "", "Objects", ""},
  {"Utility", "GetMacAddress* ClearMemory* OpenLog* SetLocalPosition* SetLocalScale* SetPosition* SetEulerAngles* "
   "SetSizeDelta* SetLocalEulerAngles* SetMoveTowards* SetLookAt* GetDistance* SetBoxSize* SetBoxCenter* "
   "PreloadShader* FindShader* UnloadShaderNow* ScreenPointToLocalPointInRectangle* "
   "ScreenPointToWorldPointInRectangle* RectangleContainsScreenPoint* ScreenPointToRay* WorldToScreenPoint* "
   "GetTextHeight* GetTextWidth* AddRenderTextureCamera* AddRenderTextureMainCamera* SetGraying* AddOption* "
   "ChangeLayer* SetClipRange* NewModelMaterial* GetMD5Hash* GetCommonHash* GetFileBinary* ResizeWindow* CopyWord* "
   "GetCopyWord* SetSaveDownloadParam* MethodSet* GetDisplaySpeed* GetDisplaySize* GetDownloadInfo* SceneDestory* "
   "SceneState* getSceneRoots* getSceneRootNode* SetActiveScene* GetRenderPipelineAsset* CopyToClipBoard* "
   "GetGameObjectPath*", "", "", false,
   "GetMacAddress ClearMemory OpenLog SetLocalPosition SetLocalScale SetPosition SetEulerAngles SetSizeDelta "
   "SetLocalEulerAngles SetMoveTowards SetLookAt GetDistance SetBoxSize SetBoxCenter PreloadShader FindShader "
   "UnloadShaderNow ScreenPointToLocalPointInRectangle ScreenPointToWorldPointInRectangle "
   "RectangleContainsScreenPoint ScreenPointToRay WorldToScreenPoint GetTextHeight GetTextWidth "
   "AddRenderTextureCamera AddRenderTextureMainCamera SetGraying AddOption ChangeLayer SetClipRange "
   "NewModelMaterial CopyWord GetCopyWord MethodSet GetDownloadInfo SceneDestory SceneState "
   "getSceneRoots getSceneRootNode SetActiveScene GetRenderPipelineAsset CopyToClipBoard"},
  // The machine is created once and never replaced, so luaEnv is read-only for scripts.
  {"LumoManager", "SetGc* LoadFile*", "", "luaEnv"},
  {"AssetRequest", "Release IsUseUnload AddListener RemoveListener", "name",
   "guid loadState isDone progress error text bytes asset"},
  {"Assets", "GetAllAssetPaths Initialize InitManifest InitResTypeData* SetResTypeData* LoadSceneByResType* "
   "LoadSceneAsync* UnloadScene* UnloadAsset* UnloadAssetNow* LoadAssetByResType* LoadAsset* LoadExternalAsset* "
   "CheckExistPath* GetDataPath* GetAllDependencies* UnloadBundle* UnloadBundleNow* LoadBundleAsset* LoadBundleType* "
   "LoadBundle* ClearAllAssetsBundlesNow UnloadUnusedAssetsNow CheckAutoUnload SetFps SetAsyncCallTime*",
   "basePath updatePath loadDelegate _bundleToDependencies nullArrStr minFps minOutFps test_IsOpenLog "
   "test_callOutTime", "Instance fps"},
  {"BundleRequest", "", "assetBundleName", "guid assetBundle"},
  {"LaterUpdateManager", "", "StopLoad IntervalTime", "Instance"},
};
// clang-format on

// Classes without a no-argument constructor for scripts.
const std::set<std::string> kNoConstructor = {"BuglyManager",      "Localization", "PoolRoot",
                                              "SplitFrameMgr",     "Utility",      "AssetRequest",
                                              "LaterUpdateManager"};

// Splits on any run of whitespace, so an empty string gives an empty vector and the loops over an
// empty column do nothing.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The registry is keyed by type, not by script path, so this scans the values. The returned
// pointer still belongs to the registry and must not be deleted; nullptr means that no class is
// registered under the path.
const kiln::lua::detail::ClassInfo* FindClass(kiln::lua::State& lua, const std::string& path) {
  for (const auto& [type, info] : kiln::lua::detail::GetCore(lua.get())->classes)
    if (info->path == path) return info.get();
  return nullptr;
}

class ScriptApiTest : public testing::ScriptTest {};

// Each row is checked in two passes: from the table to the registry for missing or misdeclared
// names, then from the registry back to the table for extra ones. The listed sets filled in the
// first pass are what the second compares against.
TEST_F(ScriptApiTest, EveryListedNameIsRegisteredAsListedAndNothingElse) {
  kiln::lua::State& lua = Lua();
  int checked = 0, pending = 0;
  for (const ApiRow& row : kApi) {
    const std::string cls = row.cls;
    const auto pendingMembers = Words(row.pendingMembers);
    // For a pending class this is true for every name. That keeps the code below from touching
    // info, which may be null for such a class.
    auto isPending = [&](const std::string& m) {
      return row.classPending ||
             std::find(pendingMembers.begin(), pendingMembers.end(), m) != pendingMembers.end();
    };
    const auto* info = FindClass(lua, "hearth." + cls);
    if (!row.classPending) {
      // This has to be fatal, because the member checks below dereference info.
      ASSERT_NE(info, nullptr) << cls << " is not registered";
      // Works both ways: a class in kNoConstructor must not be constructible and any other must
      // be. BuglyManager and SplitFrameMgr are in that set but do not get here while their rows
      // are pending.
      EXPECT_EQ(static_cast<bool>(info->construct), !kNoConstructor.contains(cls))
          << cls << " constructor";
    }
    std::set<std::string> listedStatic, listedInstance, listedField;
    for (std::string m : Words(row.methods)) {
      // The star has to go before the name is stored or looked up, since the registry knows only
      // the bare name. For ObjectPool, "Pop*" becomes the static Pop, while "PopObj" stays an
      // instance method.
      const bool isStatic = m.ends_with('*');
      if (isStatic) m.pop_back();
      (isStatic ? listedStatic : listedInstance).insert(m);
      // The name is already in its listed set at this point, so a pending member that gets
      // registered early is not reported as unlisted.
      if (isPending(m)) {
        ++pending;
        continue;
      }
      ++checked;
      // A method registered on the wrong side counts as missing: a static one is not searched for
      // among the instance members, nor the reverse.
      const auto& table = isStatic ? info->statics : info->members;
      auto it = table.find(m);
      if (it == table.end()) {
        // Not fatal, so one run reports every missing name; the continue avoids reading through
        // the end iterator.
        ADD_FAILURE() << cls << "." << m << " is not registered as "
                      << (isStatic ? "static" : "instance") << " method";
        continue;
      }
      EXPECT_EQ(it->second.kind, kiln::lua::detail::Member::Kind::Method) << cls << "." << m;
    }
    // Fields carry no static mark, so both tables are searched. If a name were in both, the
    // instance member would be the one checked.
    auto checkField = [&](const std::string& f, bool writable) {
      listedField.insert(f);
      if (isPending(f)) {
        ++pending;
        return;
      }
      ++checked;
      const kiln::lua::detail::Member* member = nullptr;
      if (auto it = info->statics.find(f); it != info->statics.end()) member = &it->second;
      if (auto it = info->members.find(f); it != info->members.end()) member = &it->second;
      if (!member) {
        ADD_FAILURE() << cls << "." << f << " is not registered";
        return;
      }
      EXPECT_EQ(member->kind, kiln::lua::detail::Member::Kind::Property) << cls << "." << f;
      // Whether a setter is present decides writability, so a readWrite field without one fails
      // just as a readOnly field with one does.
      EXPECT_EQ(static_cast<bool>(member->set), writable) << cls << "." << f << " writability";
    };
    for (const auto& f : Words(row.readWrite)) checkField(f, true);
    for (const auto& f : Words(row.readOnly)) checkField(f, false);
    // Only a pending class can still be null here, because the ASSERT above has ended the test for
    // any other.
    if (!info) continue;
    // Nothing that is not listed is reachable.
    for (const auto& [name, member] : info->statics)
      EXPECT_TRUE(name == "new" || listedStatic.contains(name) || listedField.contains(name))
          << cls << "." << name << " is reachable but not listed";
    for (const auto& [name, member] : info->members)
      EXPECT_TRUE(listedInstance.contains(name) || listedField.contains(name))
          << cls << "." << name << " is reachable but not listed";
  }
  std::cout << "[ names    ] " << checked << " checked, " << pending << " pending\n";
  // Without this, a table with every row pending would pass with nothing compared.
  EXPECT_GT(checked, 0);
}

// The first snippet relies on GetMacAddress being in Utility's pending list. Once that member is
// registered, both the list and the text expected here have to change.
TEST_F(ScriptApiTest, UnknownMembersAndConstructorsFailWithTheBindingTexts) {
  // The last snippet reads through EnvConfig.Instance, so a record is published for the lookup to
  // get as far as the unknown member.
  EnvConfig::SetInstance(std::make_shared<EnvConfig>());
  auto r = Lua().DoString(R"lua(
    local results = {}
    for _, code in ipairs({
      "return hearth.Utility.GetMacAddress",
      "return hearth.Utility()",
      "hearth.PlatformUtility.IsAndroid = true",
      "return hearth.EnvConfig.Instance.enableHDR",
    }) do
      local ok, e = pcall(load(code, "=s"))
      results[#results + 1] = tostring(ok) .. " " .. tostring(e)
    end
    return table.concat(results, "\n")
  )lua");
  EXPECT_EQ(r[0].AsString(),
            "false s:1: 'Utility' has no member 'GetMacAddress'\n"
            "false s:1: 'Utility' has no constructor\n"
            "false s:1: 'PlatformUtility.IsAndroid' is read-only\n"
            "false s:1: 'EnvConfig' has no member 'enableHDR'");
}

// Keeps its own shared_ptr to the published record, so script writes can be checked on config
// directly, without asking for the instance again.
TEST_F(ScriptApiTest, EnvConfigInstanceIsTheSharedRecordBothWays) {
  auto config = std::make_shared<EnvConfig>();
  config->version = "1.2.3";
  config->resServerUrl = "http://cdn.example/";
  EnvConfig::SetInstance(config);
  PlatformUtility::SetCurrent(kiln::RuntimePlatform::Android);
  auto r = Lua().DoString(R"(
    local env = hearth.EnvConfig.Instance
    local seen = env.version .. " " .. env.cdnUrl .. " " .. tostring(env.isNoSDK) .. " " .. hearth.EnvConfig.httpFlag
    env.channel = "store"
    env.package = 42
    hearth.EnvConfig.Instance.isDebug = false
    return seen, tostring(env.isNoSDK)
  )");
  EXPECT_EQ(r[0].AsString(), "1.2.3 http://cdn.example/Android/ true http://");
  // isNoSDK was true before the script wrote channel and package and is false afterwards, so a
  // read-only field can still follow what scripts write to others.
  EXPECT_EQ(r[1].AsString(), "false");
  EXPECT_EQ(config->channel, "store");
  EXPECT_EQ(config->package, 42);
  EXPECT_FALSE(config->isDebug);
  // A record made by a script can be published.
  Lua().DoString("local e = hearth.EnvConfig() e.version = 'script' hearth.EnvConfig.Instance = e");
  // The record was a local of a finished chunk, so publishing it has to keep it alive on the
  // native side. The variable config still refers to the earlier one.
  EXPECT_EQ(EnvConfig::Instance()->version, "script");
  // Element 1 is the message, as pcall puts its status first. Only part of it is matched because
  // Lua errors usually carry a position in front.
  EXPECT_THAT(
      Lua()
          .DoString("return pcall(function() hearth.EnvConfig.Instance.package = 'x' end)")[1]
          .AsString(),
      HasSubstr("invalid value for 'EnvConfig.package'"));
}

TEST_F(ScriptApiTest, PlatformUtilityAnswersForTheEnginePlatform) {
  PlatformUtility::SetCurrent(kiln::RuntimePlatform::WindowsPlayer);
  auto r = Lua().DoString(
      "local P = hearth.PlatformUtility return P.IsWindows, P.IsAndroid, P.PlatformName");
  EXPECT_TRUE(r[0].AsBool());
  EXPECT_FALSE(r[1].AsBool());
  EXPECT_EQ(r[2].AsString(), "Windows");
  // A platform without a name gives nil rather than an empty string, so scripts have to allow for
  // nil before joining PlatformName into a path.
  PlatformUtility::SetCurrent(kiln::RuntimePlatform::LinuxPlayer);
  EXPECT_TRUE(Lua().DoString("return hearth.PlatformUtility.PlatformName")[0].IsNil());
}

// Values leave in the order they went in: a before b, and "x" before 7, so a string and a number
// share one static queue. An empty pool pops nil, which is also what is seen after Clear and after
// Remove.
TEST_F(ScriptApiTest, ObjectPoolKeepsScriptValuesInOrderUnderTheirOwnType) {
  auto r = Lua().DoString(R"(
    local pool = hearth.ObjectPool()
    local a, b = {name = "a"}, {name = "b"}
    pool:PushObj(a) pool:PushObj(b) pool:PushObj(nil)
    local first, second, none = pool:PopObj(), pool:PopObj(), pool:PopObj()
    pool:PushObj(a) pool:Clear()
    hearth.ObjectPool.Push("x") hearth.ObjectPool.Push(7)
    local p1, p2, p3 = hearth.ObjectPool.Pop(), hearth.ObjectPool.Pop(), hearth.ObjectPool.Pop()
    hearth.ObjectPool.Push("y") hearth.ObjectPool.Remove()
    return first == a, second == b, none, pool:PopObj(), p1, p2, p3, hearth.ObjectPool.Pop()
  )");
  EXPECT_TRUE(r[0].AsBool());
  EXPECT_TRUE(r[1].AsBool());
  EXPECT_TRUE(r[2].IsNil());
  EXPECT_TRUE(r[3].IsNil());
  EXPECT_EQ(r[4].AsString(), "x");
  EXPECT_EQ(r[5].AsInteger(), 7);
  EXPECT_TRUE(r[6].IsNil());
  EXPECT_TRUE(r[7].IsNil());
  // Script values do not mix with native pooled objects.
  ObjectPool::Push(std::make_unique<int>(5));
  // The script pushes above were all popped or removed, so this single push must bring the script
  // values to exactly 1, with the native int counted separately.
  Lua().DoString("hearth.ObjectPool.Push('s')");
  EXPECT_EQ(ObjectPool::Count(typeid(int)), 1u);
  EXPECT_EQ(ObjectPool::Count(typeid(LuaPooledValue)), 1u);
}

TEST_F(ScriptApiTest, UtilityMembersReachTheirNativeOperations) {
  auto r = Lua().DoString(R"(
    local U = hearth.Utility
    local wrapped = U.GetCommonHash("hello", false)
    return U.GetDisplaySize(2047), U.GetDisplaySpeed(1536), U.GetMD5Hash("abc"),
           U.GetCommonHash(wrapped, true), wrapped ~= "hello"
  )");
  EXPECT_EQ(r[0].AsString(), "1.00KB");
  EXPECT_EQ(r[1].AsString(), "1.50KB/s");
  EXPECT_EQ(r[2].AsString(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(r[3].AsString(), "hello");
  EXPECT_TRUE(r[4].AsBool());

  Lua().DoString("hearth.Utility.SetSaveDownloadParam(1024, 3)");
  EXPECT_EQ(resfw::Versions::state().downloaded.saveDownloadLen, 1024);
  EXPECT_EQ(resfw::Versions::state().downloaded.saveDownloadNum, 3);

  testing::WriteText(dir_.path() / "blob.bin", std::string("a\0b", 3));
  auto file = Lua().DoString("return hearth.Utility.GetFileBinary('" + dir_.str() +
                             "blob.bin', 3), hearth.Utility.GetFileBinary('" + dir_.str() +
                             "blob.bin', 2)");
  EXPECT_EQ(file[0].AsString(), std::string("a\0b", 3));
  EXPECT_TRUE(file[1].IsNil());
  // A failing native operation is an ordinary script error.
  EXPECT_FALSE(Lua()
                   .DoString("return pcall(hearth.Utility.GetCommonHash, 'not wrapped', true)")[0]
                   .AsBool());
}

// LoadFile hands back source text without running it, hence "return 1" and not 1. In "Game.Game"
// the part before the dot leads to the bundle game.kiln3d and the part after it to Game.lua; a
// name with no dot gives nil.
TEST_F(ScriptApiTest, LumoManagerMembersForScripts) {
  testing::WriteBundle(dir_.path() / "lua/game.kiln3d", {{"Game.lua", "return 1"}});
  auto r = Lua().DoString(R"(
    hearth.LumoManager.SetGc(120, 250)
    local env = hearth.LumoManager.luaEnv
    env:FullCollect()
    return hearth.LumoManager.LoadFile("Game.Game"), env.memoryKb > 0, hearth.LumoManager.LoadFile("nodot")
  )");
  EXPECT_EQ(r[0].AsString(), "return 1");
  EXPECT_TRUE(r[1].AsBool());
  EXPECT_TRUE(r[2].IsNil());
}

// Scripts and native code must see the same objects: the test deactivates a button from Lua and
// checks the native child, and writes prefs from Lua and reads them from the engine.
TEST_F(ScriptApiTest, EngineTypesUnderKiln) {
  auto* root = engine_.CreateGameObject("UIRoot");
  auto* child = engine_.CreateGameObject("Button");
  child->transform()->SetParent(root->transform());
  auto r = Lua().DoString(R"(
    local root = kiln.GameObject.Find("UIRoot")
    local button = root.transform:Find("Button").gameObject
    button:SetActive(false)
    local made = kiln.GameObject()
    made.name = "Made"
    kiln.Prefs.SetInt("Volume", 7)
    kiln.Prefs.SetString("Language", "en")
    return root.name, button.activeSelf, root.transform.childCount, kiln.GameObject.Find("Made") == made,
           kiln.Prefs.GetInt("Volume"), kiln.Prefs.GetString("Language"), kiln.Prefs.HasKey("none"),
           kiln.Time.frameCount, kiln.Application.platform
  )");
  EXPECT_EQ(r[0].AsString(), "UIRoot");
  EXPECT_FALSE(r[1].AsBool());
  EXPECT_FALSE(child->activeSelf());
  // The child has been deactivated by now and still counts.
  EXPECT_EQ(r[2].AsInteger(), 1);
  // A fresh lookup must compare equal to the value the script already holds, so equality follows
  // the native object.
  EXPECT_TRUE(r[3].AsBool());
  EXPECT_EQ(engine_.prefs().GetInt("Volume"), 7);
  EXPECT_EQ(r[4].AsInteger(), 7);
  EXPECT_EQ(r[5].AsString(), "en");
  EXPECT_FALSE(r[6].AsBool());
  // Still 0, because this test never calls Frame().
  EXPECT_EQ(r[7].AsInteger(), 0);
  EXPECT_EQ(r[8].AsString(), "LinuxPlayer");

  // A destroyed object raises an error instead of crashing.
  Lua().DoString("held = kiln.GameObject.Find('UIRoot')");
  // The global held outlives the chunk that set it, so a script reference remains after the native
  // object is gone.
  engine_.DestroyImmediate(root);
  EXPECT_THAT(Lua().DoString("return pcall(function() return held.name end)")[1].AsString(),
              HasSubstr("attempt to use a destroyed 'GameObject'"));
  Lua().DoString("kiln.Application.Quit()");
  EXPECT_TRUE(engine_.application().quitRequested());
}

// Adding the component is enough to publish the pump; before that, Instance is nil.
TEST_F(ScriptApiTest, NetManagerInstanceIsThePumpOnTheManagerObject) {
  EXPECT_TRUE(Lua().DoString("return hearth.NetManager.Instance")[0].IsNil());
  auto* go = engine_.CreateGameObject("GameManager");
  auto* pump = go->AddComponent<NetPump>();
  Lua().DoString(R"(
    got = {}
    Network = { OnSocket = function(id, data, err) got[#got + 1] = id .. ":" .. tostring(data) .. ":" .. err end }
    assert(hearth.NetManager.Instance ~= nil)
    hearth.NetManager.AddEvent(hearth.NetEventType.OnSocket, 1001, "body", 0)
    hearth.NetManager.AddEvent(hearth.NetEventType.OnSocket, 1002, nil)
  )");
  EXPECT_EQ(NetPump::Instance(), pump);
  // The events are handed to the script's global Network.OnSocket, and got is read once a frame
  // has run.
  Frame();
  auto got = Lua().GetTable("got");
  ASSERT_EQ(got->Length(), 2);
  EXPECT_EQ(got->Get(1).AsString(), "1001:body:0");
  // The second AddEvent leaves out the error code, which arrives as 0. Were it nil, joining it in
  // the handler would raise a Lua error.
  EXPECT_EQ(got->Get(2).AsString(), "1002:nil:0");
  EXPECT_EQ(Lua()
                .DoString("return hearth.ENetError.TimeOut, hearth.NetEventType.OnDisconnect")[0]
                .AsInteger(),
            5);
}

// NetManager() answers the one pump of the manager object: the published one, else the one
// on the manager object, else a new one added there. Never a second pump.
TEST_F(ScriptApiTest, NetManagerConstructorAnswersThePumpOfTheManagerObject) {
  enum class Before { NoManagerObject, ManagerWithoutPump, ManagerWithPump };
  for (Before before :
       {Before::NoManagerObject, Before::ManagerWithoutPump, Before::ManagerWithPump}) {
    SCOPED_TRACE(static_cast<int>(before));
    NetPump* existing = nullptr;
    kiln::GameObject* manager = nullptr;
    if (before != Before::NoManagerObject) manager = engine_.CreateGameObject("GameManager");
    if (before == Before::ManagerWithPump) existing = manager->AddComponent<NetPump>();

    auto r = Lua().DoString(R"(
      local a, b = hearth.NetManager(), hearth.NetManager.new()
      return rawequal(a, b), rawequal(a, hearth.NetManager.Instance), a
    )");
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    kiln::GameObject* found = engine_.Find("GameManager");
    ASSERT_NE(found, nullptr);
    if (manager) {
      EXPECT_EQ(found, manager);
    }
    ASSERT_EQ(found->GetComponents<NetPump>().size(), 1u);
    EXPECT_EQ(Lua().To<NetPump*>(r[2]), found->GetComponent<NetPump>());
    if (existing) {
      EXPECT_EQ(NetPump::Instance(), existing);
    }

    engine_.DestroyImmediate(found);
    LumoManager::state().config.managerObject = nullptr;
  }
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace hearth
