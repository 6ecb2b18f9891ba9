#pragma once

// The schema registry of the "pb" module: the module's own type tables, built from serialized
// FileDescriptorSets (parsed by libprotobuf). Loading is additive, as scripts expect: a type
// loaded again is merged field by field, and a field may name a type that is not loaded yet (it
// is resolved when that type arrives). A Lua state has a current registry, kept in its Lua
// registry, and `pb.state` can swap it. Used by the state's thread only; the type tables must
// not change while an encode or decode runs (`busy`).

#include <cstdint>
#include <lua.hpp>

namespace google::protobuf {
class DescriptorProto;
}
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiln::luamod::pb {

struct Type;
struct Scratch;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// FieldDescriptorProto's type numbers.
enum Kind : uint8_t {
  kUnknown = 0,  // a field whose descriptor gives no type at all
  kDouble = 1,
  kFloat,
  kInt64,
  kUInt64,
  kInt32,
  kFixed64,
  kFixed32,
  kBool,
  kString,
  kGroup,
  kMessage,
  kBytes,
  kUInt32,
  kEnum,
  kSFixed32,
  kSFixed64,
  kSInt32,
  kSInt64,
};

struct Field {
  std::string name;
  std::string type_name;  // for messages and enums, as written (".full.Name" or relative)
  std::string scope;      // full name of the declaring message, to resolve relative names
  std::string default_text;
  const Type* type = nullptr;  // the resolved message or enum type, when loaded
  int32_t number = 0;
  Kind kind = kInt32;
  bool repeated = false;
  bool required = false;
  bool packed = false;
  bool implicit = false;  // proto3 singular scalar without presence: absent means default
  bool has_default = false;
  // In the type's default table: proto3 fields without presence, proto2 fields with a default
  // that reads as their type.
  bool in_defaults = false;
  int oneof = -1;     // index into Type::oneofs (real oneofs only)
  int name_slot = 0;  // State::NameSlot(name), 0 until resolved
};

struct EnumValue {
  std::string name;
  int32_t number;
  int name_slot = 0;
};

struct Type {
  std::string name;  // full name without the leading "."
  std::string basename;
  bool is_enum = false;
  bool is_map = false;  // a map entry message
  bool proto3 = false;
  std::vector<Field> fields;       // declaration order
  std::vector<int> by_number;      // field indexes in number order
  std::vector<int> small_numbers;  // number -> field index + 1, for the numbers it covers
  std::unordered_map<int32_t, int> large_numbers;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> by_name;
  std::vector<std::string> oneofs;
  std::vector<int> oneof_slots;  // State::NameSlot of each oneof name
  int map_key = -1;              // field indexes of a map entry's key and value
  int map_value = -1;
  // Bits of fields 0..63 by what the default-value options fill when absent: implicit-presence
  // scalars, the default table's fields, repeated fields, message fields outside a oneof whose
  // type is loaded.
  uint64_t implicit_mask = 0;
  uint64_t scalar_mask = 0;
  uint64_t repeated_mask = 0;
  uint64_t message_mask = 0;
  std::vector<EnumValue> values;  // enums
  // Value indexes by number - value_base, for enums whose numbers span a small range, so that
  // decoding an enum does not search; -1 where no value has that number.
  std::vector<int> value_index;
  int32_t value_base = 0;

  const Field* FindField(int32_t number) const;
  const Field* FindField(std::string_view name) const;
  const EnumValue* FindValue(std::string_view name) const;
  const EnumValue* FindValue(int32_t number) const;
  void Reindex();
  void ReindexValues();  // after enum values change
  // Recomputes the masks above; after Reindex and after field kinds are resolved.
  void ReindexMasks();
};

inline const Field* Type::FindField(int32_t number) const {
  if (number >= 0 && number < static_cast<int32_t>(small_numbers.size())) {
    const int i = small_numbers[static_cast<size_t>(number)];
    return i != 0 ? &fields[static_cast<size_t>(i - 1)] : nullptr;
  }
  auto found = large_numbers.find(number);
  return found != large_numbers.end() ? &fields[static_cast<size_t>(found->second)] : nullptr;
}

enum class Int64Mode { kNumber, kString, kHexString };
// kMetatable: decoded tables show the default table through their metatable.
enum class DefaultsMode { kAuto, kUse, kNone, kMetatable };

struct Options {
  bool enum_as_name = true;
  Int64Mode int64 = Int64Mode::kNumber;
  DefaultsMode defaults = DefaultsMode::kAuto;
  bool default_metatable = false;
  bool container_metatables = false;  // pb.defaults("*map") or ("*array") is set
  bool decode_default_array = false;
  bool decode_default_message = false;
  bool encode_default_values = false;
  bool encode_order = false;  // by field number instead of declaration order
  bool decode_hooks = false;
  bool encode_hooks = false;
};

class State {
 public:
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  static constexpr const char* kTypeName = "pb.State";
  // The registry userdata's user values: 1 the Lua-side tables (hooks, defaults), 2 unused,
  // 3 the name cache (NameSlot -> the name as a Lua string).
  static constexpr int kUserValues = 3;
  static constexpr int kNameCache = 3;

  // The current registry of `L`, created on first use; nullptr when out of memory. Leaves the
  // stack as it was. Call from a frame that owns no C++ objects.
  static State* Get(lua_State* L);
  // Pushes the current registry's userdata (creating it) and returns it; raises on out of memory.
  static State* PushCurrent(lua_State* L);
  // Makes the userdata at `index` the current registry.
  static void SetCurrent(lua_State* L, int index);

  // Loads a serialized FileDescriptorSet. On malformed input returns false with the 0-based
  // offset of the bad file entry in `*offset`; the files before it stay loaded.
  [[nodiscard]] bool Load(const char* bytes, size_t size, size_t* offset);
  // The same, reporting failures through error().
  [[nodiscard]] bool Load(const char* bytes, size_t size);
  void ClearAll();
  // Forgets a type, or one field of a message type; false when there is no such thing.
  [[nodiscard]] bool ClearType(std::string_view name);
  [[nodiscard]] bool ClearField(std::string_view type, std::string_view field);

  // Lookups by full name, with or without the leading ".".
  const Type* Find(std::string_view name) const;
  const std::vector<const Type*>& types() const { return order_; }
  Options& options() { return options_; }
  // Number of name slots handed out so far (slots are 1..count).
  int name_count() const { return static_cast<int>(name_slots_.size()); }
  const std::string& error() const { return error_; }
  int busy = 0;  // encodes and decodes in progress
  // The codec's reusable scratch (a plain member, so that a call finds it without a Lua
  // lookup), made on first use; nullptr when out of memory.
  Scratch* cached_scratch() noexcept;

 private:
  void Resolve();
  // Makes an empty message type for every message type a field names that is not loaded, so
  // that schemas split over files encode and decode before (or without) the other files.
  void AddPlaceholders();
  // The slot of a field, oneof or enum value name: the same name always gets the same slot, so
  // the Lua-side cache of name strings stays valid across loads and clears. 0 when out of memory.
  int NameSlot(const std::string& name) noexcept;
  [[nodiscard]] bool LoadEntries(const char* bytes, size_t size, size_t* offset);
  void AddMessage(const google::protobuf::DescriptorProto& m, const std::string& scope,
                  bool proto3);
  Type* Declare(const std::string& name, bool is_enum);

  std::unordered_map<std::string, std::unique_ptr<Type>, NameHash, std::equal_to<>> types_;
  std::vector<const Type*> order_;  // load order
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> name_slots_;
  // The last type Find found, by name; forgotten whenever types are added or removed.
  mutable std::string last_name_;
  mutable const Type* last_type_ = nullptr;
  std::unique_ptr<Scratch> scratch_;
  Options options_;
  std::string error_;
};

}  // namespace kiln::luamod::pb
