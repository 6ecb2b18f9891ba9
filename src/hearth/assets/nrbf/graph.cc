#include "hearth/assets/nrbf/graph.h"

namespace hearth::nrbf {

std::optional<PrimitiveType> PrimitiveTypeOf(const Value& value) {
  static constexpr PrimitiveType kByIndex[] = {
      PrimitiveType::Null,     PrimitiveType::Null,     PrimitiveType::Boolean,
      PrimitiveType::Byte,     PrimitiveType::SByte,    PrimitiveType::Int16,
      PrimitiveType::UInt16,   PrimitiveType::Int32,    PrimitiveType::UInt32,
      PrimitiveType::Int64,    PrimitiveType::UInt64,   PrimitiveType::Single,
      PrimitiveType::Double,   PrimitiveType::Char,     PrimitiveType::Decimal,
      PrimitiveType::DateTime, PrimitiveType::TimeSpan, PrimitiveType::String};
  static_assert(std::size(kByIndex) == std::variant_size_v<Value>);
  if (value.index() < 2) return std::nullopt;
  return kByIndex[value.index()];
}

int ClassInfo::MemberIndex(std::string_view memberName) const {
  for (std::size_t i = 0; i < memberNames.size(); ++i) {
    if (memberNames[i] == memberName) return static_cast<int>(i);
  }
  return -1;
}

std::optional<NodeKind> Graph::KindOf(std::int32_t id) const {
  auto it = ids.find(id);
  if (it == ids.end()) return std::nullopt;
  return it->second.kind;
}

const ClassObject* Graph::FindObject(std::int32_t id) const {
  auto it = ids.find(id);
  if (it == ids.end() || it->second.kind != NodeKind::Object) return nullptr;
  return &objects[it->second.index];
}

const ArrayObject* Graph::FindArray(std::int32_t id) const {
  auto it = ids.find(id);
  if (it == ids.end() || it->second.kind != NodeKind::Array) return nullptr;
  return &arrays[it->second.index];
}

const StringObject* Graph::FindString(std::int32_t id) const {
  auto it = ids.find(id);
  if (it == ids.end() || it->second.kind != NodeKind::String) return nullptr;
  return &strings[it->second.index];
}

const Value* Graph::Member(const ClassObject& object, std::string_view name) const {
  int i = ClassOf(object).MemberIndex(name);
  if (i < 0 || static_cast<std::size_t>(i) >= object.members.size()) return nullptr;
  return &object.members[i];
}

const std::string* Graph::LibraryName(std::int32_t libraryId) const {
  auto it = libraries.find(libraryId);
  return it == libraries.end() ? nullptr : &it->second;
}

}  // namespace hearth::nrbf
