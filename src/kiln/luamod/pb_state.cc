/*
 * Builds and keeps a registry of protobuf message and enum types, read from serialized
 * FileDescriptorSet bytes and anchored in the Lua registry. Loading checks each file entry on the
 * raw bytes and on the parsed form, then merges its types into the registry by full name. A second
 * pass links field type names to type pointers and stands in empty types for absolute names that
 * are still absent. Lookup tables and bit masks store positions in the fields and values vectors,
 * so a change to those vectors must be followed by reindexing. A removed type must also leave the
 * order list, the one-entry lookup cache and the fields that point to it.
 */
#include "kiln/luamod/pb_state.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstdlib>

#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/pb_codec.h"

namespace kiln::luamod::pb {
namespace {

namespace gpb = google::protobuf;
using gpb::internal::WireFormatLite;

// A name, not an address, keys the current registry: pb.so and protoc.so each hold their own
// copy of this code and must find the same one.
constexpr const char* kCurrentKey = "kiln.pb.current";

// Registry keys have no leading dot, while descriptors write absolute names with one: ".a.B" is
// looked up as "a.B".
std::string_view StripDot(std::string_view name) {
  if (!name.empty() && name.front() == '.') name.remove_prefix(1);
  return name;
}

// An empty scope, as in a file without a package, must not yield a name with a leading dot.
std::string Join(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

}  // namespace

// The pointer goes into the fields vector, so adding or erasing a field can invalidate it.
const Field* Type::FindField(std::string_view name) const {
  auto found = by_name.find(name);
  return found != by_name.end() ? &fields[found->second] : nullptr;
}

const EnumValue* Type::FindValue(std::string_view name) const {
  for (const EnumValue& v : values) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// Uses the dense index when ReindexValues built one and a linear search otherwise. Both paths give
// the last value declared with a shared number, so aliases resolve alike whichever path runs.
const EnumValue* Type::FindValue(int32_t number) const {
  if (!value_index.empty()) {
    // The subtraction is done in 64 bits because an int32 difference could overflow for numbers
    // far from the base.
    const int64_t at = int64_t{number} - value_base;
    if (at < 0 || at >= static_cast<int64_t>(value_index.size())) return nullptr;
    const int i = value_index[static_cast<size_t>(at)];
    return i >= 0 ? &values[i] : nullptr;
  }
  const EnumValue* last = nullptr;
  for (const EnumValue& v : values) {
    if (v.number == number) last = &v;
  }
  return last;
}

// Maps number minus lowest number to a position, with -1 for holes. Values numbered 1, 2 and 5
// give base 1 and index 0, 1, -1, -1, 2. With three values the span limit is 4 * 3 + 64 = 76, so
// numbers 0, 1 and 100 leave the index empty, which tells FindValue to search.
void Type::ReindexValues() {
  value_index.clear();
  if (values.empty()) return;
  int64_t low = values.front().number;
  int64_t high = low;
  for (const EnumValue& v : values) {
    low = std::min<int64_t>(low, v.number);
    high = std::max<int64_t>(high, v.number);
  }
  // Sparse enums keep the linear search rather than a large index.
  if (high - low >= 4 * static_cast<int64_t>(values.size()) + 64) return;
  value_base = static_cast<int32_t>(low);
  value_index.assign(static_cast<size_t>(high - low + 1), -1);
  for (size_t i = 0; i < values.size(); ++i) {
    int& slot = value_index[static_cast<size_t>(values[i].number - low)];
    slot = static_cast<int>(i);  // the last of aliased names wins
  }
}

// Rebuilds every table derived from the fields vector; it must run after a field is added,
// replaced or erased.
void Type::Reindex() {
  by_name.clear();
  large_numbers.clear();
  // Numbers up to a bound that grows with the field count index directly; sparse large numbers
  // go to the hash map.
  int32_t high = 0;
  for (const Field& f : fields) high = std::max(high, f.number);
  // Two fields numbered 1 and 1000 give min(1001, 72) = 72 slots, so 1 is indexed directly and
  // 1000 goes to the hash map. The table has at least 64 slots even for a type without fields.
  const auto bound =
      std::min<int64_t>(int64_t{high} + 1, 4 * static_cast<int64_t>(fields.size()) + 64);
  small_numbers.assign(static_cast<size_t>(std::max<int64_t>(bound, 64)), 0);
  by_number.clear();
  map_key = -1;
  map_value = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    by_name[f.name] = static_cast<int>(i);
    // Set for any type with fields numbered 1 and 2, so these positions alone do not show that the
    // type is a map entry; is_map does.
    if (f.number == 1) map_key = static_cast<int>(i);
    if (f.number == 2) map_value = static_cast<int>(i);
    if (f.number >= 0 && f.number < static_cast<int32_t>(small_numbers.size())) {
      // Stored as position plus one so that the zero fill means no field. The hash map below
      // stores the plain position instead.
      small_numbers[static_cast<size_t>(f.number)] = static_cast<int>(i) + 1;
    } else {
      large_numbers[f.number] = static_cast<int>(i);
    }
    by_number.push_back(static_cast<int>(i));
  }
  // Sorts positions, not fields, so declaration order in the vector survives; the stable sort
  // keeps that order for equal numbers too.
  std::stable_sort(by_number.begin(), by_number.end(),
                   [this](int a, int b) { return fields[a].number < fields[b].number; });
  ReindexMasks();
}

namespace {

// Whether a proto2 default text reads as a value of the field's type.
bool DefaultParses(const Field& f) {
  const std::string& text = f.default_text;
  char* end = nullptr;
  switch (f.kind) {
    case kBool:
      return text == "true" || text == "false";
    case kString:
    case kBytes:
      return true;
    case kEnum:
      // Needs the linked enum type, so before Resolve has run this is false; Resolve recomputes
      // the masks once the link is there.
      return f.type != nullptr && f.type->FindValue(std::string_view(text)) != nullptr;
    case kDouble:
    case kFloat:
      if (text == "inf" || text == "-inf" || text == "nan") return true;
      std::strtod(text.c_str(), &end);
      // The end pointer must reach the terminator, so "1.5x" is refused; the empty check is needed
      // because an empty text would also end there.
      return !text.empty() && *end == '\0';
    case kMessage:
    case kGroup:
      return false;
    default:
      std::strtoll(text.c_str(), &end, 10);
      if (!text.empty() && *end == '\0') return true;
      std::strtoull(text.c_str(), &end, 10);
      return !text.empty() && *end == '\0';
  }
}

}  // namespace

// Depends on each field's kind and linked type as well as its position, which is why both Reindex
// and Resolve call it.
void Type::ReindexMasks() {
  implicit_mask = scalar_mask = repeated_mask = message_mask = 0;
  for (Field& f : fields) {
    // Set for every field, including those past the 64 that the masks can cover. A proto2 field
    // qualifies only with a default text that parses; an implicit one needs no text.
    f.in_defaults = !f.repeated && f.kind != kMessage && f.kind != kGroup &&
                    (f.implicit || (!proto3 && f.has_default && DefaultParses(f)));
  }
  // Bits stand for positions in the vector, not field numbers. The limit of 64 also keeps the
  // shift below the width of the word.
  for (size_t i = 0; i < fields.size() && i < 64; ++i) {
    const Field& f = fields[i];
    const uint64_t bit = uint64_t{1} << i;
    if (f.repeated) {
      repeated_mask |= bit;
    } else if (f.kind == kMessage) {
      // Members of a oneof and fields whose type is still unlinked get no bit.
      if (f.oneof < 0 && f.type != nullptr) message_mask |= bit;
    } else {
      if (f.in_defaults) scalar_mask |= bit;
      if (f.implicit) implicit_mask |= bit;
    }
  }
}

State::State() = default;
State::~State() = default;

// Created on first use and owned by the registry. Allocation failure comes back as null, since
// nothing may be thrown out of a noexcept function.
Scratch* State::cached_scratch() noexcept {
  if (scratch_ == nullptr) {
    try {
      scratch_ = std::make_unique<Scratch>();
    } catch (...) {
      return nullptr;
    }
  }
  return scratch_.get();
}

// Finds the current registry or creates one, and returns null when creation fails. It leaves
// nothing for the caller to pop on success.
State* State::Get(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kCurrentKey);
  State* state = Box<State>::Get(L, -1, kTypeName);
  lua_pop(L, 1);
  if (state != nullptr) return state;
  state = Box<State>::PushWithValues(L, kTypeName, kUserValues);
  if (state == nullptr) {
    lua_pop(L, 1);
    return nullptr;
  }
  // Takes the userdata off the stack and anchors it; without this entry the garbage collector
  // could free the registry behind the returned pointer.
  lua_setfield(L, LUA_REGISTRYINDEX, kCurrentKey);
  return state;
}

// Unlike Get, leaves the userdata on top of the stack on success, and raises a Lua error instead
// of returning null.
State* State::PushCurrent(lua_State* L) {
  // The slot holds nothing but registries this code put there, so the one lookup per call
  // needs no type check (a script without the debug library cannot reach the Lua registry).
  if (lua_getfield(L, LUA_REGISTRYINDEX, kCurrentKey) == LUA_TUSERDATA) {
    if (State* state = Box<State>::Known(L, -1)) return state;
  }
  lua_pop(L, 1);
  State* state = Get(L);
  if (state == nullptr) luaL_error(L, "out of memory");
  lua_getfield(L, LUA_REGISTRYINDEX, kCurrentKey);
  return state;
}

// The value must be a registry userdata, because PushCurrent reads the slot without a type check.
// The copy is pushed first, as setting the field pops it, and the caller's own slot stays in
// place.
void State::SetCurrent(lua_State* L, int index) {
  lua_pushvalue(L, index);
  lua_setfield(L, LUA_REGISTRYINDEX, kCurrentKey);
}

// Returns the existing type when the name is known, so loading a schema again merges into it.
// Resetting in place keeps the address, and with it the pointers in order_ and in other types'
// fields.
Type* State::Declare(const std::string& name, bool is_enum) {
  auto found = types_.find(name);
  if (found != types_.end()) {
    Type* type = found->second.get();
    if (type->is_enum != is_enum) {  // redefined as the other kind: start afresh
      *type = Type{};
      type->name = name;
    }
    type->is_enum = is_enum;
    return type;
  }
  auto type = std::make_unique<Type>();
  type->name = name;
  type->is_enum = is_enum;
  // Taken before the move, which empties the local pointer.
  Type* raw = type.get();
  types_.emplace(name, std::move(type));
  order_.push_back(raw);
  return raw;
}

namespace {

// Where the bytes of a `d` message in [begin, end) stop making sense: the 0-based position after
// the tag of the first field that cannot be read or has the wrong wire type, -1 when none.
int FaultPosition(const gpb::Descriptor* d, const uint8_t* data, int begin, int end, int depth) {
  // Deeper nesting is not examined here; it is left to the parse that follows in LoadEntries.
  if (depth > 64) return -1;
  gpb::io::CodedInputStream in(data + begin, end - begin);
  for (;;) {
    const uint32_t tag = in.ReadTag();
    // The stream starts at begin, so its position is relative. With begin 10 and a one-byte tag,
    // this gives 11 in the whole buffer.
    const int after = begin + in.CurrentPosition();
    // A zero tag means either a clean end or an unreadable tag, and only ConsumedEntireMessage
    // tells them apart.
    if (tag == 0) return in.ConsumedEntireMessage() ? -1 : after;
    const gpb::FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(tag >> 3));
    const auto wire = static_cast<WireFormatLite::WireType>(tag & 7);
    if (f != nullptr && f->type() == gpb::FieldDescriptor::TYPE_MESSAGE &&
        wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      // Checking against the bytes left keeps the recursion inside the buffer and makes the casts
      // of length to int fit.
      if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        return after;
      }
      const int start = begin + in.CurrentPosition();
      const int inner = FaultPosition(f->message_type(), data, start,
                                      start + static_cast<int>(length), depth + 1);
      if (inner >= 0) return inner;
      in.Skip(static_cast<int>(length));
      continue;
    }
    if (f != nullptr) {
      const auto expected =
          WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(f->type()));
      // Repeated numeric fields may arrive packed whatever their declaration says, so a
      // length-delimited wire type is accepted for them.
      const bool packed = f->is_repeated() && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
                          f->cpp_type() != gpb::FieldDescriptor::CPPTYPE_STRING;
      if (wire != expected && !packed) return after;
    }
    // Fields unknown to the descriptor reach this point too: they are allowed as long as their
    // bytes can be skipped.
    if (!WireFormatLite::SkipField(&in, tag)) return after;
  }
}

// Descriptors that name nothing are refused: fields and extensions need names, message fields
// a type name.
bool Acceptable(const gpb::FieldDescriptorProto& f) {
  if (f.name().empty()) return false;
  const bool named_type = f.type() == gpb::FieldDescriptorProto::TYPE_MESSAGE ||
                          f.type() == gpb::FieldDescriptorProto::TYPE_ENUM ||
                          f.type() == gpb::FieldDescriptorProto::TYPE_GROUP;
  // A field with no type set passes even without a type name; MakeField then gives it kUnknown.
  return !(f.has_type() && named_type && f.type_name().empty());
}
bool Acceptable(const gpb::DescriptorProto& m) {
  for (const auto& f : m.field()) {
    if (!Acceptable(f)) return false;
  }
  for (const auto& f : m.extension()) {
    if (!Acceptable(f)) return false;
  }
  for (const auto& nested : m.nested_type()) {
    if (!Acceptable(nested)) return false;
  }
  return true;
}
bool Acceptable(const gpb::FileDescriptorProto& file) {
  for (const auto& m : file.message_type()) {
    if (!Acceptable(m)) return false;
  }
  for (const auto& f : file.extension()) {
    if (!Acceptable(f)) return false;
  }
  return true;
}

struct FileLoader {
  State* state;
  bool proto3;
};

// Merges by name: if A = 0 and B = 1 are present and a new definition has only B = 2, the result
// is A = 0 and B = 2. Numbers may have changed, so the index is rebuilt at the end.
void AddEnum(Type* type, const gpb::EnumDescriptorProto& proto, bool proto3) {
  type->basename = proto.name();
  type->proto3 = proto3;
  for (const gpb::EnumValueDescriptorProto& v : proto.value()) {
    auto same = std::find_if(type->values.begin(), type->values.end(),
                             [&](const EnumValue& e) { return e.name == v.name(); });
    if (same != type->values.end()) {
      same->number = v.number();
    } else {
      type->values.push_back({v.name(), v.number()});
    }
  }
  type->ReindexValues();
}

Field MakeField(const gpb::FieldDescriptorProto& proto, const std::string& scope, bool proto3,
                Type* owner, const gpb::DescriptorProto& message) {
  Field f;
  f.name = proto.name();
  f.number = proto.number();
  // The cast relies on Kind using the same numbers as the descriptor's type enum. A field with
  // only a type name starts as a message, and Resolve turns it into an enum if the name leads to
  // one.
  f.kind = proto.has_type()            ? static_cast<Kind>(proto.type())
           : proto.type_name().empty() ? kUnknown
                                       : kMessage;
  f.type_name = proto.type_name();
  f.scope = scope;
  f.repeated = proto.label() == gpb::FieldDescriptorProto::LABEL_REPEATED;
  f.required = proto.label() == gpb::FieldDescriptorProto::LABEL_REQUIRED;
  f.has_default = proto.has_default_value();
  f.default_text = proto.default_value();
  const bool scalar =
      f.kind != kString && f.kind != kBytes && f.kind != kMessage && f.kind != kGroup;
  if (f.repeated && scalar) {
    // An explicit packed option wins; without it, proto3 packs and proto2 does not.
    f.packed = proto.options().has_packed() ? proto.options().packed() : proto3;
  }
  // A proto3 optional field sits in a synthetic oneof, which is left out here so the field counts
  // as standing alone.
  if (proto.has_oneof_index() && !proto.proto3_optional() &&
      proto.oneof_index() < message.oneof_decl_size()) {
    const std::string& oneof = message.oneof_decl(proto.oneof_index()).name();
    auto found = std::find(owner->oneofs.begin(), owner->oneofs.end(), oneof);
    // The position is in the owner's merged list, not in this descriptor. If the owner already has
    // oneofs a and b and the new message declares only b at 0, the field gets 1. It is computed
    // before push_back, which may invalidate the iterator; for a new name it equals the old size.
    f.oneof = static_cast<int>(found - owner->oneofs.begin());
    if (found == owner->oneofs.end()) owner->oneofs.push_back(oneof);
  }
  // Marks proto3 fields without presence tracking, which get a default without any default text.
  f.implicit = proto3 && !f.repeated && f.oneof < 0 && !proto.proto3_optional() &&
               f.kind != kMessage && f.kind != kGroup;
  return f;
}

}  // namespace

// Registers the message and, recursively, what is nested in it: message M with nested N in package
// a gives "a.M" and "a.M.N". Type links stay open until Resolve runs.
void State::AddMessage(const gpb::DescriptorProto& m, const std::string& scope, bool proto3) {
  const std::string name = Join(scope, m.name());
  Type* type = Declare(name, false);
  type->basename = m.name();
  type->proto3 = proto3;
  type->is_map = m.options().map_entry();
  for (const gpb::FieldDescriptorProto& fp : m.field()) {
    Field f = MakeField(fp, name, proto3, type, m);
    auto same = std::find_if(type->fields.begin(), type->fields.end(),
                             [&](const Field& old) { return old.name == f.name; });
    // Replacing in place keeps the field's position; fields absent from the new definition remain.
    if (same != type->fields.end()) {
      *same = std::move(f);
    } else {
      type->fields.push_back(std::move(f));
    }
  }
  type->Reindex();
  for (const gpb::DescriptorProto& nested : m.nested_type()) AddMessage(nested, name, proto3);
  for (const gpb::EnumDescriptorProto& e : m.enum_type()) {
    AddEnum(Declare(Join(name, e.name()), true), e, proto3);
  }
}

// Returns false for bad input and for exhausted memory alike. Placeholders come after Resolve
// because they are chosen from the fields it could not link.
bool State::Load(const char* bytes, size_t size, size_t* offset) {
  const bool ok = LoadEntries(bytes, size, offset);
  try {
    Resolve();  // also after a failure: the entries before it are loaded
    AddPlaceholders();
  } catch (...) {  // out of memory: nothing may unwind through the interpreter's frames
    return false;
  }
  return ok;
}

// Works entry by entry, so files ahead of a bad one stay registered. On failure the offset is the
// start of the entry being read, or the more exact position found by FaultPosition.
bool State::LoadEntries(const char* bytes, size_t size, size_t* offset) {
  try {
    // The stream takes its size as an int.
    if (size > static_cast<size_t>(INT32_MAX)) {
      *offset = 0;
      return false;
    }
    gpb::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes), static_cast<int>(size));
    for (;;) {
      *offset = static_cast<size_t>(in.CurrentPosition());
      const uint32_t tag = in.ReadTag();
      if (tag == 0) {
        if (!in.ConsumedEntireMessage()) return false;
        break;
      }
      // Field 1 of the set holds the files; other fields are skipped.
      if (tag != WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
        if (!WireFormatLite::SkipField(&in, tag)) return false;
        continue;
      }
      uint32_t length = 0;
      if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        return false;
      }
      gpb::FileDescriptorProto file;
      const int start = in.CurrentPosition();
      // libprotobuf keeps a field of the wrong wire type as an unknown field; a schema with one
      // is refused, at the position after its tag.
      const int at = FaultPosition(gpb::FileDescriptorProto::descriptor(),
                                   reinterpret_cast<const uint8_t*>(bytes), start,
                                   start + static_cast<int>(length), 0);
      if (at >= 0 || !file.ParseFromArray(bytes + start, static_cast<int>(length))) {
        // If only the parse failed there is no exact position, and the offset stays at the entry's
        // tag.
        if (at >= 0) *offset = static_cast<size_t>(at);
        return false;
      }
      // Checked before any type is declared, so a refused file adds nothing.
      if (!Acceptable(file)) return false;
      // The file was parsed straight from the buffer, so the stream has to be moved past it by
      // hand.
      in.Skip(static_cast<int>(length));
      // Any other syntax text, including none, gets proto2 rules.
      const bool proto3 = file.syntax() == "proto3";
      for (const gpb::DescriptorProto& m : file.message_type())
        AddMessage(m, file.package(), proto3);
      for (const gpb::EnumDescriptorProto& e : file.enum_type()) {
        AddEnum(Declare(Join(file.package(), e.name()), true), e, proto3);
      }
    }
    *offset = size;
    return true;
  } catch (...) {
    return false;
  }
}

bool State::Load(const char* bytes, size_t size) {
  size_t offset = 0;
  if (Load(bytes, size, &offset)) return true;
  try {
    // Building the text may itself run out of memory; the call still reports failure then.
    error_ = "malformed FileDescriptorSet (at offset " + std::to_string(offset) + ")";
  } catch (...) {
  }
  return false;
}

// Gives each distinct name a small number, starting at 1 and kept when types are cleared. Zero
// means no slot could be made, and Resolve tries again for fields and values that hold it.
int State::NameSlot(const std::string& name) noexcept {
  try {
    auto found = name_slots_.find(name);
    if (found != name_slots_.end()) return found->second;
    const int slot = static_cast<int>(name_slots_.size()) + 1;
    name_slots_.emplace(name, slot);
    return slot;
  } catch (...) {
    return 0;
  }
}

// Links every field to its type and fills in name slots. It can be repeated, and must be after
// types are added or removed.
void State::Resolve() {
  for (auto& [name, type] : types_) {
    for (EnumValue& v : type->values) {
      if (v.name_slot == 0) v.name_slot = NameSlot(v.name);
    }
    type->oneof_slots.resize(type->oneofs.size());
    for (size_t i = 0; i < type->oneofs.size(); ++i) {
      type->oneof_slots[i] = NameSlot(type->oneofs[i]);
    }
    for (Field& f : type->fields) {
      if (f.name_slot == 0) f.name_slot = NameSlot(f.name);
      if (f.type_name.empty()) continue;
      // Dropped first because the old target may have been erased by ClearType; the pointer must
      // not outlive a failed lookup.
      f.type = nullptr;
      if (f.type_name.front() == '.') {
        f.type = Find(f.type_name);
      } else {
        std::string scope = f.scope;
        // Searches from the innermost scope outwards. Type N used in scope "a.M" is tried as
        // "a.M.N", then "a.N", then "N".
        for (;;) {
          f.type = Find(scope.empty() ? f.type_name : scope + "." + f.type_name);
          if (f.type != nullptr || scope.empty()) break;
          const size_t dot = scope.rfind('.');
          scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
        }
      }
      // Groups keep their kind because they are encoded differently from messages, though they
      // link to a message type as well.
      if (f.type != nullptr && f.kind != kGroup) f.kind = f.type->is_enum ? kEnum : kMessage;
    }
    type->ReindexMasks();
  }
}

// Covers absolute names only, since a relative one does not say which scope it belongs to. A later
// load of the real type fills the same object, so links to it hold.
void State::AddPlaceholders() {
  // Names are gathered first because Declare inserts into types_, which must not change during the
  // loop over it.
  std::vector<std::string> missing;
  for (auto& [name, type] : types_) {
    for (const Field& f : type->fields) {
      if (f.type == nullptr && f.kind == kMessage && f.type_name.size() > 1 &&
          f.type_name.front() == '.') {
        missing.push_back(f.type_name.substr(1));
      }
    }
  }
  if (missing.empty()) return;
  for (const std::string& name : missing) {
    // The same name may be listed several times; after the first it is found here.
    if (Find(name) != nullptr) continue;
    Type* type = Declare(name, false);
    const size_t dot = name.rfind('.');
    type->basename = dot == std::string::npos ? name : name.substr(dot + 1);
    type->Reindex();
  }
  // Links the waiting fields to the new types and updates their masks.
  Resolve();
}

void State::ClearAll() {
  // Find would otherwise return a pointer to a destroyed type for the last name asked.
  last_type_ = nullptr;
  types_.clear();
  order_.clear();
}

bool State::ClearType(std::string_view name) {
  auto found = types_.find(StripDot(name));
  if (found == types_.end()) return false;
  // Must precede the erase from types_, which destroys the object whose address is searched for.
  order_.erase(std::find(order_.begin(), order_.end(), found->second.get()));
  last_type_ = nullptr;
  types_.erase(found);
  // Clears links to the erased type in the remaining fields. No placeholder is made, so such a
  // field may stay without a type.
  Resolve();
  return true;
}

// For an enum the name refers to a value instead. Erasing shifts later positions, so the tables
// and mask bits are rebuilt; the type itself keeps its address.
bool State::ClearField(std::string_view type_name, std::string_view field) {
  auto found = types_.find(StripDot(type_name));
  if (found == types_.end()) return false;
  Type& type = *found->second;
  if (type.is_enum) {
    auto value = std::find_if(type.values.begin(), type.values.end(),
                              [&](const EnumValue& v) { return v.name == field; });
    if (value == type.values.end()) return false;
    type.values.erase(value);
    type.ReindexValues();
    return true;
  }
  auto f = std::find_if(type.fields.begin(), type.fields.end(),
                        [&](const Field& x) { return x.name == field; });
  if (f == type.fields.end()) return false;
  type.fields.erase(f);
  type.Reindex();
  return true;
}

// Remembers the last hit only. Misses are not cached, so declaring a type needs no cache reset,
// while erasing one does.
const Type* State::Find(std::string_view name) const {
  name = StripDot(name);
  // Scripts encode and decode the same few types over and over.
  if (last_type_ != nullptr && name == last_name_) return last_type_;
  auto found = types_.find(name);
  if (found == types_.end()) return nullptr;
  try {
    last_name_.assign(name);
    last_type_ = found->second.get();
  } catch (...) {
    // A failed copy of the name must not leave it paired with a pointer; the lookup itself still
    // succeeds.
    last_type_ = nullptr;
  }
  return found->second.get();
}

}  // namespace kiln::luamod::pb
