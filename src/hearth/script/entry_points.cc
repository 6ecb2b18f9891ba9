/*
 * Hands out a read-only view of the constant table of script names the native side uses, with the
 * kind, the arguments and whether the scripts may leave it out.
 */
#include "hearth/script/entry_points.h"

namespace hearth {

std::span<const EntryPoint> EntryPoints() {
  using enum EntryKind;
  // Static storage keeps the rows alive after the return; with an ordinary local array the span
  // would dangle. A constant added to the entry namespace needs a row here too, since nothing
  // derives the table from the constants. For a Notification the arguments are those after the
  // event name.
  static constexpr EntryPoint kAll[] = {
      {entry::kGameModule, Module, "", false},
      {entry::kGameModuleChunk, Chunk, "", false},
      {entry::kClickEffect, Function, "", false},
      {entry::kResetClickEffect, Function, "", false},
      {entry::kOnLowMemory, Function, "", false},
      {entry::kOnDestroy, Function, "", false},
      {entry::kUpdate, Global, "deltaTime, unscaledDeltaTime", true},
      {entry::kLateUpdate, Global, "", true},
      {entry::kFixedUpdate, Global, "fixedDeltaTime", true},
      {entry::kNetworkOnConnect, Function, "msgID, data, errorCode", false},
      {entry::kNetworkOnDisconnect, Function, "msgID, data, errorCode", false},
      {entry::kNetworkOnSocket, Function, "msgID, data, errorCode", false},
      {entry::kNetworkSendMsg, Function, "msgID, message table", false},
      {entry::kSdkOnMessage, Function, "message text", false},
      {entry::kDispatchNotify, Global, "event name, event values...", true},
      {entry::kOpenGmWindowChunk, Chunk, "", false},
      {entry::kDebugTraceback, Function, "", false},
      {entry::kLaterUpdateComplete, Notification, "", true},
      {entry::kFightSkillCall, Notification, "false", true},
      {entry::kFightSkillCallHeji, Notification, "false", true},
      {entry::kClickAnimationDown, Notification, "the UI object", true},
      {entry::kClickAnimationUp, Notification, "the UI object", true},
  };
  return kAll;
}

}  // namespace hearth
