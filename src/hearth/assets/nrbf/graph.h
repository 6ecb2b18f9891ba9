#pragma once
// The generic object graph a Remoting Binary Format stream decodes to: class objects with
// their class metadata, arrays and strings, each by object id, plus the libraries and the root
// id. Member and item values are typed primitives, nulls or references to other nodes by id;
// inline structs and strings are nodes too and are referenced the same way, so a graph may
// hold cycles and consumers must track what they have visited.
//
// A graph is a plain value once built; reading it from several threads is safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "hearth/assets/nrbf/types.h"

namespace hearth::nrbf {

struct Null {
  bool operator==(const Null&) const = default;
};
struct Ref {
  std::int32_t id = 0;
  bool operator==(const Ref&) const = default;
};
struct Char {
  char32_t code = 0;
  bool operator==(const Char&) const = default;
};
// Immutable shared text: the rare primitives that carry text hold it this way so that a Value
// stays small (24 bytes instead of 40 with a std::string).
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view s) : text_(std::make_shared<const std::string>(s)) {}
  SharedText(const char* s) : SharedText(std::string_view(s)) {}
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}
  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  bool operator==(const SharedText& other) const { return view() == other.view(); }

 private:
  std::shared_ptr<const std::string> text_;
};

struct Decimal {
  SharedText text;  // as written: optional '-', digits, optional '.' and digits
  bool operator==(const Decimal&) const = default;
};
// The String primitive, which only occurs in method call arguments; strings of an object graph
// are StringObject nodes reached through a Ref.
struct String {
  SharedText text;
  bool operator==(const String&) const = default;
};
struct DateTime {
  std::int64_t ticks = 0;  // 100 ns units since 0001-01-01
  std::uint8_t kind = 0;   // 0 unspecified, 1 UTC, 2 local
  bool operator==(const DateTime&) const = default;
};
struct TimeSpan {
  std::int64_t ticks = 0;
  bool operator==(const TimeSpan&) const = default;
};

using Value = std::variant<Null, Ref, bool, std::uint8_t, std::int8_t, std::int16_t, std::uint16_t,
                           std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double,
                           Char, Decimal, DateTime, TimeSpan, String>;

// The primitive type a value holds, or none for Null and Ref.
std::optional<PrimitiveType> PrimitiveTypeOf(const Value& value);

struct TypeInfo {
  BinaryType type = BinaryType::Object;
  PrimitiveType primitive = PrimitiveType::Null;  // Primitive and PrimitiveArray
  std::string className;                          // SystemClass and Class
  std::int32_t libraryId = 0;                     // Class
  bool operator==(const TypeInfo&) const = default;
};

struct ClassInfo {
  std::string name;
  std::int32_t libraryId = 0;  // 0 for the system library
  std::vector<std::string> memberNames;
  std::vector<TypeInfo> memberTypes;  // empty when the record carried no member types

  // The index of the member called `name`, or -1.
  int MemberIndex(std::string_view memberName) const;
};

struct ClassObject {
  std::int32_t id = 0;
  std::uint32_t classIndex = 0;  // into Graph::classes
  std::size_t offset = 0;        // of the record in the stream
  std::vector<Value> members;    // in the order of the class's memberNames
};

struct ArrayObject {
  std::int32_t id = 0;
  RecordType record = RecordType::BinaryArray;
  BinaryArrayType shape = BinaryArrayType::Single;
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> lowerBounds;  // empty unless the shape has offsets
  TypeInfo itemType;
  std::size_t offset = 0;
  std::vector<Value> items;  // row-major, last index fastest
};

struct StringObject {
  std::int32_t id = 0;
  std::size_t offset = 0;
  std::string value;  // the UTF-8 bytes as written
};

// A remoting call or return that opens the stream, ahead of the object graph.
struct MethodMessage {
  RecordType record = RecordType::MethodCall;
  std::int32_t flags = 0;
  std::string methodName;  // calls only
  std::string typeName;    // calls only
  std::optional<std::string> callContext;
  std::vector<Value> args;
  std::optional<Value> returnValue;
};

enum class NodeKind : std::uint8_t { Object, Array, String };

struct NodeRef {
  NodeKind kind = NodeKind::Object;
  std::uint32_t index = 0;
};

// Object ids to nodes. Writers hand out positive ids from one counter, so ids up to a limit
// fixed by the stream size sit in a flat table; any others in a hash map.
class IdIndex {
 public:
  void SetDenseLimit(std::size_t limit) { limit_ = limit; }
  // False when the id is already taken.
  bool Insert(std::int32_t id, NodeRef ref);
  const NodeRef* Find(std::int32_t id) const;
  bool contains(std::int32_t id) const { return Find(id) != nullptr; }
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    NodeRef ref;
    bool used = false;
  };
  std::vector<Slot> dense_;
  std::unordered_map<std::int32_t, NodeRef> sparse_;
  std::size_t limit_ = 0;
  std::size_t count_ = 0;
};

struct Graph {
  std::int32_t rootId = 0;
  std::vector<ClassInfo> classes;
  std::vector<ClassObject> objects;
  std::vector<ArrayObject> arrays;
  std::vector<StringObject> strings;
  std::unordered_map<std::int32_t, std::string> libraries;
  IdIndex ids;
  std::optional<MethodMessage> message;

  std::optional<NodeKind> KindOf(std::int32_t id) const;
  const ClassObject* FindObject(std::int32_t id) const;
  const ArrayObject* FindArray(std::int32_t id) const;
  const StringObject* FindString(std::int32_t id) const;

  // Precondition: `object` belongs to this graph.
  const ClassInfo& ClassOf(const ClassObject& object) const { return classes[object.classIndex]; }
  // The value of the member called `name`, or null when the class has no such member.
  const Value* Member(const ClassObject& object, std::string_view name) const;
  // The library's name, or null for the system library and unknown ids.
  const std::string* LibraryName(std::int32_t libraryId) const;
};

}  // namespace hearth::nrbf
