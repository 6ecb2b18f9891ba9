#pragma once

// Conversion between Lua tables and dynamic protobuf messages for the "pb" module. The
// functions call the Lua API, so every C++ object they need lives in a MessageScratch owned by a
// Lua box; they report failures through the scratch's `error`, never by raising. Bounded by
// kMaxDepth nested messages. Same thread rules as the Lua state.

#include <google/protobuf/message.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "kiln/luamod/pb_state.h"

namespace kiln::luamod::pb {

inline constexpr int kMaxDepth = 100;
inline constexpr const char* kScratchType = "kiln.pb.scratch";

struct MessageScratch {
  std::shared_ptr<Schema> schema;
  std::unique_ptr<google::protobuf::Message> message;
  std::string bytes;
  std::string text;
  std::string error;
};

// Sets the fields of `message` from the table at absolute `index`. Keys that name no field are
// ignored.
[[nodiscard]] bool TableToMessage(lua_State* L, int index, google::protobuf::Message* message,
                                  MessageScratch* s);

// Pushes the table for `message`, or fills the table at absolute `target` when it is not 0
// (then nothing is pushed).
[[nodiscard]] bool MessageToTable(lua_State* L, const google::protobuf::Message& message,
                                  const Options& options, MessageScratch* s, int target);

// Pushes the default value of a singular scalar or enum field.
void PushDefault(lua_State* L, const google::protobuf::FieldDescriptor* field,
                 const Options& options);

}  // namespace kiln::luamod::pb
