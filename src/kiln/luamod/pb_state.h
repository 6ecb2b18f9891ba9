#pragma once

// The schema registry of the "pb" module for one Lua state: the loaded file descriptors, the
// descriptor pool and dynamic-message factory built from them, and the codec options. It lives
// in a userdata in the state's registry (so it dies with the state) and is used by the state's
// thread only. Loads are all-or-nothing: a failed load leaves the previous schema in place.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

namespace kiln::luamod::pb {

// One immutable build of the loaded files. Shared, so that a message being converted keeps its
// descriptors alive even if a load or clear replaces the schema meanwhile.
struct Schema {
  google::protobuf::DescriptorPool pool;
  google::protobuf::DynamicMessageFactory factory{&pool};
};

enum class Int64Mode { kNumber, kString, kHexString };
enum class DefaultsMode { kAuto, kUse, kNone };

struct Options {
  bool enum_as_name = true;
  Int64Mode int64 = Int64Mode::kNumber;
  DefaultsMode defaults = DefaultsMode::kAuto;
};

class State {
 public:
  State();

  // The state of `L`, created on first use; nullptr when out of memory. Leaves the stack as it
  // was. Call from a frame that owns no C++ objects.
  static State* Get(lua_State* L);

  // Loads a serialized FileDescriptorSet. Files already loaded under the same name are replaced.
  // On failure (out of memory included) returns false, keeps the old schema and sets error().
  [[nodiscard]] bool Load(const char* bytes, size_t size);
  // Forgets every type.
  void ClearAll();
  // Forgets one message or enum type; fails (changing nothing) when it is unknown or another
  // loaded type still refers to it.
  [[nodiscard]] bool ClearType(const std::string& name);

  // Lookups by full name, with or without the leading ".".
  const google::protobuf::Descriptor* FindMessage(const char* name, size_t size) const;
  const google::protobuf::EnumDescriptor* FindEnum(const char* name, size_t size) const;

  const std::shared_ptr<Schema>& schema() const { return schema_; }
  const std::vector<google::protobuf::FileDescriptorProto>& files() const { return files_; }
  Options& options() { return options_; }
  const std::string& error() const { return error_; }

 private:
  [[nodiscard]] bool LoadSet(const char* bytes, size_t size);
  [[nodiscard]] bool RemoveAndRebuild(const std::string& name);
  [[nodiscard]] bool Rebuild(std::vector<google::protobuf::FileDescriptorProto> files);

  std::vector<google::protobuf::FileDescriptorProto> files_;
  std::shared_ptr<Schema> schema_;
  Options options_;
  std::string error_;
};

}  // namespace kiln::luamod::pb
