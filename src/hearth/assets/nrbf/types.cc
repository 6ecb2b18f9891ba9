/*
 * Gives display names for the format's enumeration values, along with helpers that bound item
 * counts, check decimal text and quote raw bytes for messages. The functions share no state and
 * can be called in any order. The name lookups return views of string literals and answer
 * "unknown" for a value without a case instead of failing.
 */
#include "hearth/assets/nrbf/types.h"

namespace hearth::nrbf {

// The default covers one-byte types and those of varying length, such as Char and Decimal, where
// one byte is only a lower bound. The result is never zero, so a count can be checked by division:
// 40 bytes hold at most 10 Int32 items.
std::size_t PrimitiveMinSize(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16:
      return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single:
      return 4;
    case PrimitiveType::Double:
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime:
      return 8;
    default:
      return 1;
  }
}

// Checks the form only, not the range, and wants a digit on both sides of a point: "-12.50"
// passes, while "", "-", ".5", "5." and "+1" fail.
bool IsDecimalText(std::string_view s) {
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i++] != '.') return false;
  digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  return digits > 0 && i == s.size();
}

std::string QuoteBytes(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative without this cast and index kHex
    // out of range.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // High half first: byte 0x0a takes kHex[0] and kHex[10], giving \x0a.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
  // The limit counts input bytes, not output characters, of which an escaped byte takes four.
  if (text.size() > limit) out += "...";
  return out;
}

// Takes the raw byte rather than a RecordType, so that a message can also describe a value outside
// the enumeration, such as 18.
std::string_view RecordTypeName(std::uint8_t type) {
  switch (type) {
    case 0:
      return "SerializationHeader";
    case 1:
      return "ClassWithId";
    case 2:
      return "SystemClassWithMembers";
    case 3:
      return "ClassWithMembers";
    case 4:
      return "SystemClassWithMembersAndTypes";
    case 5:
      return "ClassWithMembersAndTypes";
    case 6:
      return "BinaryObjectString";
    case 7:
      return "BinaryArray";
    case 8:
      return "MemberPrimitiveTyped";
    case 9:
      return "MemberReference";
    case 10:
      return "ObjectNull";
    case 11:
      return "MessageEnd";
    case 12:
      return "BinaryLibrary";
    case 13:
      return "ObjectNullMultiple256";
    case 14:
      return "ObjectNullMultiple";
    case 15:
      return "ArraySinglePrimitive";
    case 16:
      return "ArraySingleObject";
    case 17:
      return "ArraySingleString";
    case 21:
      return "MethodCall";
    case 22:
      return "MethodReturn";
    default:
      return "unknown";
  }
}

std::string_view PrimitiveTypeName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean:
      return "Boolean";
    case PrimitiveType::Byte:
      return "Byte";
    case PrimitiveType::Char:
      return "Char";
    case PrimitiveType::Decimal:
      return "Decimal";
    case PrimitiveType::Double:
      return "Double";
    case PrimitiveType::Int16:
      return "Int16";
    case PrimitiveType::Int32:
      return "Int32";
    case PrimitiveType::Int64:
      return "Int64";
    case PrimitiveType::SByte:
      return "SByte";
    case PrimitiveType::Single:
      return "Single";
    case PrimitiveType::TimeSpan:
      return "TimeSpan";
    case PrimitiveType::DateTime:
      return "DateTime";
    case PrimitiveType::UInt16:
      return "UInt16";
    case PrimitiveType::UInt32:
      return "UInt32";
    case PrimitiveType::UInt64:
      return "UInt64";
    case PrimitiveType::Null:
      return "Null";
    case PrimitiveType::String:
      return "String";
  }
  // Reached by a value without an enumerator, such as 4 cast from a byte. Leaving out a default
  // case lets compilers warn about an enumerator the switch misses.
  return "unknown";
}

std::string_view BinaryTypeName(BinaryType type) {
  switch (type) {
    case BinaryType::Primitive:
      return "Primitive";
    case BinaryType::String:
      return "String";
    case BinaryType::Object:
      return "Object";
    case BinaryType::SystemClass:
      return "SystemClass";
    case BinaryType::Class:
      return "Class";
    case BinaryType::ObjectArray:
      return "ObjectArray";
    case BinaryType::StringArray:
      return "StringArray";
    case BinaryType::PrimitiveArray:
      return "PrimitiveArray";
  }
  return "unknown";
}

std::string_view BinaryArrayTypeName(BinaryArrayType type) {
  switch (type) {
    case BinaryArrayType::Single:
      return "Single";
    case BinaryArrayType::Jagged:
      return "Jagged";
    case BinaryArrayType::Rectangular:
      return "Rectangular";
    case BinaryArrayType::SingleOffset:
      return "SingleOffset";
    case BinaryArrayType::JaggedOffset:
      return "JaggedOffset";
    case BinaryArrayType::RectangularOffset:
      return "RectangularOffset";
  }
  return "unknown";
}

}  // namespace hearth::nrbf
