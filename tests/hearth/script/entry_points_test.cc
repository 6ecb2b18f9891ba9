/*
 * Holds the table of names shared by the C++ host and the scripts to a fixed list, then checks
 * that the names work. The first test compares EntryPoints() with the contract in both directions,
 * the second ties each network event type to a function in that table. The last one defines a
 * recorder for the callable names in a Lua machine, walks the table, reaches each callable entry
 * by its kind and looks for its mark in the Lua table called. A new entry point therefore needs a
 * line in the contract, and a callable one needs a recorder and a new call count.
 */
#include "hearth/script/entry_points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "hearth/net/net_entry_points.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_fixture.h"

namespace hearth {
namespace {

// The names a replacement script set must provide or accept, as the scripts' contract has them.
const std::set<std::string_view> kContract = {"Game.Game",
                                              "require 'Game.Game'",
                                              "Game.ClickEffect",
                                              "Game.ResetClickEffect",
                                              "Game.OnLowMemory",
                                              "Game.OnDestroy",
                                              "Update",
                                              "LateUpdate",
                                              "FixedUpdate",
                                              "Network.OnConnect",
                                              "Network.OnDisconnect",
                                              "Network.OnSocket",
                                              "Network.SendMsg",
                                              "SDKInterface.OnMessage",
                                              "GDispatchNotify",
                                              "GOpenWindow(\"GMWindow\")",
                                              "debug.traceback",
                                              "GAME_LaterUpdate_Complete",
                                              "FIGHT_SkillCall",
                                              "FIGHT_SkillCallHeji",
                                              "GAME_ClickAnimation_Down",
                                              "GAME_ClickAnimation_Up"};

TEST(EntryPoints, TheTableHoldsExactlyTheContractNames) {
  std::set<std::string_view> names;
  // insert reports false in second for a name already present, so a duplicate row fails here
  // although the set would hide it.
  for (const auto& e : EntryPoints()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
  for (auto name : kContract) EXPECT_TRUE(names.contains(name)) << name << " is missing";
  // The reverse direction: a name added to the table alone fails until the contract lists it too.
  for (auto name : names)
    EXPECT_TRUE(kContract.contains(name)) << name << " is not in the contract";
}

// The pump delivers each event kind to a function the table lists, under that kind's name.
TEST(EntryPoints, EveryNetworkEventGoesToAListedFunction) {
  const struct {
    NetEventType type;
    std::string_view function;
  } kCases[] = {{NetEventType::OnConnect, "Network.OnConnect"},
                {NetEventType::OnDisconnect, "Network.OnDisconnect"},
                {NetEventType::OnSocket, "Network.OnSocket"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(NetEventFunction(c.type), c.function);
    // The two parts are joined with nothing between them, so the dot in Network.OnConnect has to
    // come from one of them.
    EXPECT_EQ(std::string(entry::kNetworkTable) + std::string(NetEventTypeName(c.type)),
              c.function);
    auto entries = EntryPoints();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const EntryPoint& e) { return e.name == c.function; });
    // Stops the test before the end iterator is dereferenced on the next line.
    ASSERT_NE(it, entries.end()) << c.function;
    EXPECT_EQ(it->kind, EntryKind::Function);
  }
}

class EntryPointCallTest : public testing::ScriptTest {};

// A recorder script that defines every function entry point reaches each one by its name.
TEST_F(EntryPointCallTest, EveryFunctionNameResolvesThroughCallFunction) {
  // Each recorder marks its own full name in called, so a call that lands on the wrong function
  // leaves the expected mark missing. GOpenWindow rebuilds the text of its chunk from the
  // argument: GMWindow becomes GOpenWindow("GMWindow"), quotes included, which is the entry's
  // name.
  Lua().DoString(R"lua(
    called = {}
    local function recorder(name) return function() called[name] = true end end
    Game = { ClickEffect = recorder("Game.ClickEffect"), ResetClickEffect = recorder("Game.ResetClickEffect"),
             OnLowMemory = recorder("Game.OnLowMemory"), OnDestroy = recorder("Game.OnDestroy") }
    Network = { OnConnect = recorder("Network.OnConnect"), OnDisconnect = recorder("Network.OnDisconnect"),
                OnSocket = recorder("Network.OnSocket"), SendMsg = recorder("Network.SendMsg") }
    SDKInterface = { OnMessage = recorder("SDKInterface.OnMessage") }
    Update, LateUpdate, FixedUpdate = recorder("Update"), recorder("LateUpdate"), recorder("FixedUpdate")
    GDispatchNotify = recorder("GDispatchNotify")
    GOpenWindow = function(name) called["GOpenWindow(\"" .. name .. "\")"] = true end
  )lua");
  int calls = 0;
  for (const auto& e : EntryPoints()) {
    if (e.kind == EntryKind::Function || e.kind == EntryKind::Global) {
      (void)LumoManager::CallFunction(e.name, {});
      // Counted before the debug.traceback exception below, so that entry is part of the total
      // too.
      ++calls;
      // This one is Lua's own library function, not a recorder, so it leaves no mark to look for.
      if (e.name == entry::kDebugTraceback) continue;
    } else if (e.kind == EntryKind::Chunk && e.name != entry::kGameModuleChunk) {
      // The name of a chunk entry is itself Lua source and is run as such. The require chunk is
      // left out by the condition above, as no recorder marks it.
      Lua().DoString(e.name, "chunk");
    } else {
      // The remaining kinds are not called from here, so there is no mark to check.
      continue;
    }
    EXPECT_TRUE(Lua().GetTable("called")->Get(kiln::lua::Value(e.name)).AsBool()) << e.name;
  }
  // Four functions in Game, four in Network, SDKInterface.OnMessage, the three tick functions,
  // GDispatchNotify and debug.traceback make 14. The count guards against entries dropping out of
  // the loop through a changed kind, which would otherwise pass unnoticed.
  EXPECT_EQ(calls, 14);
  // The results of CallFunction are dropped in the loop, so errors collected by the fixture are
  // looked at here, once for all entries.
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace hearth
