/*
 * Answers lookups on a built graph. A search by id goes through IdIndex, which yields a kind and a
 * position, and the typed finders then index the vector of that kind, so an id of another kind
 * gives null just like an unknown one. The pointers returned lead into the graph's own containers
 * and hold only while those are not changed.
 */
#include "hearth/assets/nrbf/graph.h"

#include <algorithm>

namespace hearth::nrbf {

std::optional<PrimitiveType> PrimitiveTypeOf(const Value& value) {
  static constexpr PrimitiveType kByIndex[] = {
      PrimitiveType::Null,     PrimitiveType::Null,     PrimitiveType::Boolean,
      PrimitiveType::Byte,     PrimitiveType::SByte,    PrimitiveType::Int16,
      PrimitiveType::UInt16,   PrimitiveType::Int32,    PrimitiveType::UInt32,
      PrimitiveType::Int64,    PrimitiveType::UInt64,   PrimitiveType::Single,
      PrimitiveType::Double,   PrimitiveType::Char,     PrimitiveType::Decimal,
      PrimitiveType::DateTime, PrimitiveType::TimeSpan, PrimitiveType::String};
  // Catches a changed number of alternatives but not a changed order; the table has to follow
  // Value entry by entry.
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

bool IdIndex::Insert(std::int32_t id, NodeRef ref) {
  if (id > 0 && static_cast<std::size_t>(id) < limit_) {
    if (static_cast<std::size_t>(id) >= dense_.size()) {
      // Doubling keeps repeated growth cheap, and the limit caps it: with size 4 and limit 100, id
      // 9 gives size 10, and id 10 then gives 20.
      dense_.resize(std::min(limit_, std::max<std::size_t>(id + 1, dense_.size() * 2)));
    }
    Slot& slot = dense_[id];
    if (slot.used) return false;
    slot = Slot{ref, true};
  } else if (!sparse_.emplace(id, ref).second) {
    return false;
  }
  ++count_;
  return true;
}

const NodeRef* IdIndex::Find(std::int32_t id) const {
  // Tests the table size where Insert tests the limit. An id between the two was never stored, and
  // the sparse lookup misses it. This holds only if the limit is set before the first Insert.
  if (id > 0 && static_cast<std::size_t>(id) < dense_.size()) {
    return dense_[id].used ? &dense_[id].ref : nullptr;
  }
  auto it = sparse_.find(id);
  return it == sparse_.end() ? nullptr : &it->second;
}

std::optional<NodeKind> Graph::KindOf(std::int32_t id) const {
  const NodeRef* ref = ids.Find(id);
  if (ref == nullptr) return std::nullopt;
  return ref->kind;
}

const ClassObject* Graph::FindObject(std::int32_t id) const {
  const NodeRef* ref = ids.Find(id);
  if (ref == nullptr || ref->kind != NodeKind::Object) return nullptr;
  return &objects[ref->index];
}

const ArrayObject* Graph::FindArray(std::int32_t id) const {
  const NodeRef* ref = ids.Find(id);
  if (ref == nullptr || ref->kind != NodeKind::Array) return nullptr;
  return &arrays[ref->index];
}

const StringObject* Graph::FindString(std::int32_t id) const {
  const NodeRef* ref = ids.Find(id);
  if (ref == nullptr || ref->kind != NodeKind::String) return nullptr;
  return &strings[ref->index];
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
