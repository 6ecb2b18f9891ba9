#pragma once
// Every name by which the native side reaches into the scripts, in one table: modules it
// requires, functions it calls (a name T.F is function F of global table T), chunks it runs and
// the notifications it sends through "GDispatchNotify". Code that calls a script uses the
// constants below, so the table is the whole contract a replacement script set must meet.
// Constant data; any thread.

#include <span>
#include <string_view>

#include "hearth/net/net_entry_points.h"

namespace hearth {

enum class EntryKind { Module, Function, Global, Chunk, Notification };

struct EntryPoint {
  std::string_view name;
  EntryKind kind;
  std::string_view arguments;
  bool optional;  // the native side skips it when the scripts do not define it
};

namespace entry {
inline constexpr std::string_view kGameModule = "Game.Game";
inline constexpr std::string_view kGameModuleChunk = "require 'Game.Game'";
inline constexpr std::string_view kClickEffect = "Game.ClickEffect";
inline constexpr std::string_view kResetClickEffect = "Game.ResetClickEffect";
inline constexpr std::string_view kOnLowMemory = "Game.OnLowMemory";
inline constexpr std::string_view kOnDestroy = "Game.OnDestroy";
inline constexpr std::string_view kUpdate = "Update";
inline constexpr std::string_view kLateUpdate = "LateUpdate";
inline constexpr std::string_view kFixedUpdate = "FixedUpdate";
// kNetworkOnConnect, kNetworkOnDisconnect, kNetworkOnSocket: hearth/net/net_entry_points.h.
inline constexpr std::string_view kNetworkSendMsg = "Network.SendMsg";
inline constexpr std::string_view kSdkOnMessage = "SDKInterface.OnMessage";
inline constexpr std::string_view kDispatchNotify = "GDispatchNotify";
inline constexpr std::string_view kOpenGmWindowChunk = "GOpenWindow(\"GMWindow\")";
inline constexpr std::string_view kDebugTraceback = "debug.traceback";

inline constexpr std::string_view kLaterUpdateComplete = "GAME_LaterUpdate_Complete";
inline constexpr std::string_view kFightSkillCall = "FIGHT_SkillCall";
inline constexpr std::string_view kFightSkillCallHeji = "FIGHT_SkillCallHeji";
inline constexpr std::string_view kClickAnimationDown = "GAME_ClickAnimation_Down";
inline constexpr std::string_view kClickAnimationUp = "GAME_ClickAnimation_Up";
}  // namespace entry

// Every entry point, in the order above.
std::span<const EntryPoint> EntryPoints();

}  // namespace hearth
