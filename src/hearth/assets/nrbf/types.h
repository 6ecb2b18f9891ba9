#pragma once
// The enumerations of the Remoting Binary Format: record kinds, member binary types, primitive
// types and array shapes, with the names used in error texts and JSON. Constants only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hearth::nrbf {

enum class RecordType : std::uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

enum class BinaryType : std::uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

enum class BinaryArrayType : std::uint8_t {
  Single = 0,
  Jagged = 1,
  Rectangular = 2,
  SingleOffset = 3,
  JaggedOffset = 4,
  RectangularOffset = 5,
};

// True for the values the format defines; 4 is unused.
constexpr bool IsPrimitiveType(std::uint8_t v) {
  return v >= 1 && v <= 18 && v != 4;
}

// True for a primitive that may stand as a member or array item (not Null or String).
constexpr bool IsValuePrimitive(PrimitiveType t) {
  return t != PrimitiveType::Null && t != PrimitiveType::String;
}

constexpr bool HasLowerBounds(BinaryArrayType t) {
  return t == BinaryArrayType::SingleOffset || t == BinaryArrayType::JaggedOffset ||
         t == BinaryArrayType::RectangularOffset;
}

// Bytes a raw value of the type takes at least; every type takes one or more, which bounds counts.
std::size_t PrimitiveMinSize(PrimitiveType type);
// Decimal text as the format writes it: optional '-', digits, optional '.' and digits.
bool IsDecimalText(std::string_view text);
// `text` for an error message: in double quotes, at most `limit` bytes of it, every byte that is
// not printable ASCII (and '"', '\\') escaped as \xHH, "..." after a cut.
std::string QuoteBytes(std::string_view text, std::size_t limit = 16);

std::string_view RecordTypeName(std::uint8_t type);
std::string_view PrimitiveTypeName(PrimitiveType type);
std::string_view BinaryTypeName(BinaryType type);
std::string_view BinaryArrayTypeName(BinaryArrayType type);

}  // namespace hearth::nrbf
