/*
 * Decodes a stream into a Graph in one forward pass, then checks the references it collected. Run
 * reads the header and the top-level records up to MessageEnd; class and array records recurse
 * through ReadValueRecord, because a value may be a whole record of its own. Each finished node
 * goes into its vector and the id index, while its parent keeps only a Ref. Libraries, class
 * metadata, the nesting depth and the null budget are shared by all records of the stream. The
 * first error is thrown with its offset and ends the pass, and Decode turns it into the error of
 * its Result.
 */
#include "hearth/assets/nrbf/reader.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <utility>

#include "hearth/assets/nrbf/byte_reader.h"

namespace hearth::nrbf {
namespace {

// Bounds how many lengths and lower bounds one BinaryArray record can make the reader collect.
constexpr int kMaxRank = 32;

std::string Num(std::int64_t v) {
  return std::to_string(v);
}

std::string RecordLabel(std::uint8_t type) {
  return Num(type) + " (" + std::string(RecordTypeName(type)) + ")";
}

// Good for one Run, which moves the graph out. The options are held by reference and must outlive
// the decoder.
class Decoder {
 public:
  // An ObjectNullMultiple record of 5 bytes can stand for up to 2147483647 nulls, so stream size
  // alone does not bound memory. The null budget does: it is the larger of the option and 8 per
  // byte, so a stream of 1000 bytes may expand to at least 8000 nulls.
  Decoder(std::span<const std::uint8_t> bytes, const DecodeOptions& options)
      : in_(bytes),
        options_(options),
        nullBudget_(std::max(options.maxNullItems, bytes.size() * 8)) {
    // The smallest record that takes an id is 6 bytes long.
    g_.ids.SetDenseLimit(bytes.size() / 6 + 2);
  }

  Graph Run() {
    ReadHeader();
    for (;;) {
      // Taken before the type byte is consumed, so that errors and node offsets point at the start
      // of the record.
      const std::size_t at = in_.offset();
      const std::uint8_t type = in_.U8("record type");
      // MessageEnd is the only way out of the loop without an error; bytes after it are not read.
      if (type == static_cast<std::uint8_t>(RecordType::MessageEnd)) break;
      ReadTopLevel(type, at);
    }
    // Has to wait for the last record, since a reference may point forward to an object defined
    // later.
    Resolve();
    return std::move(g_);
  }

 private:
  // A member or item value; a null run stands for `nulls` consecutive nulls.
  struct Item {
    Value value;
    std::uint32_t nulls = 0;
    bool nullRun = false;  // an ObjectNullMultiple record: `nulls` items, maybe none
    // The type byte of the record, which lets ReadItems restrict what a string array may hold.
    std::uint8_t record = 0;
  };

  void ReadHeader() {
    if (in_.U8("record type") != 0) {
      ByteReader::FailAt(0, "the stream does not start with a SerializationHeader record");
    }
    // The root id sits at offset 1, right after the record type, which is the offset Resolve
    // reports. The root itself comes later in the stream, so it cannot be checked yet.
    g_.rootId = in_.I32("root id");
    (void)in_.I32("header id");
    const std::size_t versionAt = in_.offset();
    const std::int32_t major = in_.I32("major version");
    const std::int32_t minor = in_.I32("minor version");
    if (major != 1 || minor != 0) {
      ByteReader::FailAt(versionAt, "unsupported format version " + Num(major) + "." + Num(minor));
    }
  }

  // The type byte is already consumed and `at` is its offset. The ids returned by the readers are
  // dropped because the nodes are already in the graph.
  void ReadTopLevel(std::uint8_t type, std::size_t at) {
    switch (static_cast<RecordType>(type)) {
      case RecordType::BinaryLibrary:
        ReadLibrary(at);
        return;
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembers:
      case RecordType::ClassWithMembers:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
        (void)ReadClass(type, at);
        return;
      case RecordType::BinaryObjectString:
        (void)ReadObjectString(at);
        return;
      case RecordType::BinaryArray:
      case RecordType::ArraySinglePrimitive:
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString:
        (void)ReadArray(type, at);
        return;
      case RecordType::MethodCall:
      case RecordType::MethodReturn:
        ReadMessage(type, at);
        return;
      default:
        // These numbers belong to no record type. What else arrives here is a known record in the
        // wrong place, such as ObjectNull, and gets the other message.
        if (type > 22 || (type >= 18 && type <= 20)) {
          ByteReader::FailAt(at, "unknown record type " + Num(type));
        }
        ByteReader::FailAt(at, "record " + RecordLabel(type) + " cannot stand at the top level");
    }
  }

  void Resolve() {
    // References were collected in stream order, so the first one without a target is the one
    // reported.
    for (const auto& [id, at] : pendingRefs_) {
      if (!g_.ids.contains(id)) {
        ByteReader::FailAt(at,
                           "reference to object " + Num(id) + ", which the stream never defines");
      }
    }
    // Root id 0 is accepted only when a method message was read, as such a stream need not hold
    // any object. Otherwise 0 fails like any missing id, because no node can be registered under
    // it.
    if ((g_.rootId != 0 || !g_.message) && !g_.ids.contains(g_.rootId)) {
      ByteReader::FailAt(1, "root object " + Num(g_.rootId) + " is not in the stream");
    }
  }

  void ReadLibrary(std::size_t at) {
    const std::int32_t id = in_.I32("library id");
    std::string name = in_.String("library name");
    // 0 is kept free because ClassInfo uses it for the system library. Library ids live in a map
    // of their own, so a library and an object may share a number.
    if (id == 0) ByteReader::FailAt(at, "library id 0 is not allowed");
    if (!g_.libraries.emplace(id, std::move(name)).second) {
      ByteReader::FailAt(at, "duplicate library id " + Num(id));
    }
  }

  std::int32_t ReadObjectId(const char* what) {
    const std::size_t at = in_.offset();
    const std::int32_t id = in_.I32(what);
    // Only 0 is refused; negative ids are accepted.
    if (id == 0) ByteReader::FailAt(at, "object id 0 is not allowed");
    return id;
  }

  // `index` must be the position the node is about to take, so the caller passes the vector's size
  // and appends right after, with no record read in between.
  void Register(std::int32_t id, NodeKind kind, std::size_t index, std::size_t at) {
    if (!g_.ids.Insert(id, NodeRef{kind, static_cast<std::uint32_t>(index)})) {
      ByteReader::FailAt(at, "duplicate object id " + Num(id));
    }
  }

  std::int32_t ReadObjectString(std::size_t at) {
    const std::int32_t id = ReadObjectId("string id");
    StringObject s{id, at, in_.String("string value")};
    Register(id, NodeKind::String, g_.strings.size(), at);
    g_.strings.push_back(std::move(s));
    return id;
  }

  // Counts of things that take at least `unit` bytes each cannot exceed the bytes left.
  std::int32_t ReadCount(const char* what, std::size_t unit) {
    const std::size_t at = in_.offset();
    const std::int32_t n = in_.I32(what);
    if (n < 0) ByteReader::FailAt(at, std::string("negative ") + what + " " + Num(n));
    // Checked before callers reserve memory. With 10 bytes left and a unit of 1, a count of 11 is
    // refused. Dividing the bytes left, rather than multiplying the count, cannot overflow.
    if (static_cast<std::size_t>(n) > in_.remaining() / unit) {
      ByteReader::FailAt(at, std::string(what) + " " + Num(n) + " exceeds what the " +
                                 Num(static_cast<std::int64_t>(in_.remaining())) +
                                 " bytes left can hold");
    }
    return n;
  }

  PrimitiveType ReadPrimitiveType(const char* what) {
    const std::size_t at = in_.offset();
    const std::uint8_t p = in_.U8(what);
    if (!IsPrimitiveType(p)) ByteReader::FailAt(at, "unknown primitive type " + Num(p));
    const auto t = static_cast<PrimitiveType>(p);
    if (!IsValuePrimitive(t)) {
      ByteReader::FailAt(
          at, "primitive type " + std::string(PrimitiveTypeName(t)) + " is not allowed in " + what);
    }
    return t;
  }

  TypeInfo ReadAdditionalInfo(BinaryType type) {
    TypeInfo info;
    info.type = type;
    switch (type) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray:
        info.primitive = ReadPrimitiveType("a member type");
        break;
      case BinaryType::SystemClass:
        info.className = in_.String("class name");
        break;
      case BinaryType::Class:
        info.className = in_.String("class name");
        info.libraryId = in_.I32("library id");
        break;
      // The other kinds (String, Object and the arrays of them) carry no further data, so nothing
      // may be read for them.
      default:
        break;
    }
    return info;
  }

  BinaryType ReadBinaryType() {
    const std::size_t at = in_.offset();
    const std::uint8_t b = in_.U8("binary type");
    // Keeps the cast below within the enumerators that ReadAdditionalInfo switches on.
    if (b > 7) ByteReader::FailAt(at, "unknown binary type " + Num(b));
    return static_cast<BinaryType>(b);
  }

  void CheckLibrary(std::int32_t libraryId, std::size_t at) {
    // A library must be declared earlier in the stream than the class using it. Id 0 fails as
    // well, since ReadLibrary never stores it.
    if (!g_.libraries.contains(libraryId)) {
      ByteReader::FailAt(at, "library " + Num(libraryId) + " is used before it is declared");
    }
  }

  // Counts the class and array records now open, and so bounds the recursion. With a limit of 3,
  // the fourth nested record fails. Each successful read lowers the count again at its end; after
  // an error it no longer matters, as decoding stops.
  void Enter(std::size_t at) {
    if (++depth_ > options_.maxDepth) {
      ByteReader::FailAt(at, "records nest deeper than " + Num(options_.maxDepth));
    }
  }

  std::int32_t ReadClass(std::uint8_t type, std::size_t at) {
    Enter(at);
    const auto record = static_cast<RecordType>(type);
    ClassObject object;
    object.offset = at;
    object.id = ReadObjectId("object id");
    // This record carries no names or types. Its metadata id is the object id of an earlier record
    // that did, and both objects then share one ClassInfo.
    if (record == RecordType::ClassWithId) {
      const std::size_t metaAt = in_.offset();
      const std::int32_t metadataId = in_.I32("metadata id");
      auto it = metadata_.find(metadataId);
      if (it == metadata_.end()) {
        ByteReader::FailAt(metaAt, "ClassWithId refers to metadata " + Num(metadataId) +
                                       ", which no earlier class record defines");
      }
      object.classIndex = it->second;
    } else {
      ClassInfo info;
      info.name = in_.String("class name");
      // A member name takes at least its length byte, hence the unit of 1.
      const std::int32_t count = ReadCount("member count", 1);
      info.memberNames.reserve(count);
      for (std::int32_t i = 0; i < count; ++i)
        info.memberNames.push_back(in_.String("member name"));
      if (record == RecordType::SystemClassWithMembersAndTypes ||
          record == RecordType::ClassWithMembersAndTypes) {
        in_.Need(count, "member types");
        std::vector<BinaryType> types;
        types.reserve(count);
        // All type bytes come first and only then the extra data of each type, so two loops are
        // needed. For a Primitive and a String member the stream holds two type bytes, then one
        // primitive type byte.
        for (std::int32_t i = 0; i < count; ++i) types.push_back(ReadBinaryType());
        info.memberTypes.reserve(count);
        for (BinaryType t : types) info.memberTypes.push_back(ReadAdditionalInfo(t));
      }
      if (record == RecordType::ClassWithMembers ||
          record == RecordType::ClassWithMembersAndTypes) {
        // The library id follows the member types in the stream, so it cannot be read any earlier.
        const std::size_t libAt = in_.offset();
        info.libraryId = in_.I32("library id");
        CheckLibrary(info.libraryId, libAt);
      }
      // The class is recorded before its members are read, so that an object nested inside this
      // one, such as the next node of a list, can already name it as its metadata.
      object.classIndex = static_cast<std::uint32_t>(g_.classes.size());
      g_.classes.push_back(std::move(info));
      if (!metadata_.emplace(object.id, object.classIndex).second) {
        ByteReader::FailAt(at, "duplicate object id " + Num(object.id));
      }
    }
    ReadMembers(object);
    // The index must be taken after the members are read, because nested objects append themselves
    // to g_.objects first. Inner objects therefore come before the ones that contain them.
    Register(object.id, NodeKind::Object, g_.objects.size(), at);
    g_.objects.push_back(std::move(object));
    --depth_;
    return g_.objects.back().id;
  }

  // g_.classes may grow while members are read (inline structs), so nothing of it is held
  // across a nested read.
  void ReadMembers(ClassObject& object) {
    const std::size_t count = g_.classes[object.classIndex].memberNames.size();
    object.members.reserve(count);
    while (object.members.size() < count) {
      const ClassInfo& info = g_.classes[object.classIndex];
      const std::size_t i = object.members.size();
      // Only members declared as Primitive are stored bare, without a record type byte. Other
      // members, and those of a class without member types, are records.
      if (!info.memberTypes.empty() && info.memberTypes[i].type == BinaryType::Primitive) {
        object.members.push_back(ReadPrimitive(info.memberTypes[i].primitive));
        continue;
      }
      const std::size_t at = in_.offset();
      Item item = ReadValueRecord();
      if (!item.nullRun) {
        object.members.push_back(std::move(item.value));
      } else {
        // Compared with what is left, since a run may not reach into the next object. With 5
        // members and 2 read, a run of 3 fills the object and a run of 4 fails.
        if (item.nulls > count - i) {
          ByteReader::FailAt(at, "null run of " + Num(item.nulls) + " overruns the " +
                                     Num(static_cast<std::int64_t>(count - i)) + " members left");
        }
        // A run of zero adds nothing, and the loop reads another record for the same member.
        object.members.resize(i + item.nulls, Null{});
      }
    }
  }

  // A record standing as a member or item value, after any library records.
  Item ReadValueRecord() {
    for (;;) {
      const std::size_t at = in_.offset();
      const std::uint8_t type = in_.U8("record type");
      Item item;
      item.record = type;
      switch (static_cast<RecordType>(type)) {
        case RecordType::BinaryLibrary:
          ReadLibrary(at);
          // Goes back to the loop, not the switch, so any number of libraries may stand before the
          // value, and `at` is then taken anew for the value itself.
          continue;
        case RecordType::MemberPrimitiveTyped:
          // A primitive that carries its own type byte, used where the declared type does not tell
          // it.
          item.value = ReadPrimitive(ReadPrimitiveType("MemberPrimitiveTyped"));
          return item;
        case RecordType::MemberReference: {
          const std::int32_t id = ReadObjectId("reference id");
          // The target may not have been read yet, so only its id and this offset are kept for
          // Resolve.
          pendingRefs_.emplace_back(id, at);
          item.value = Ref{id};
          return item;
        }
        case RecordType::BinaryObjectString:
          item.value = Ref{ReadObjectString(at)};
          return item;
        case RecordType::ObjectNull:
          item.value = Null{};
          return item;
        case RecordType::ObjectNullMultiple256:
          // The one-byte count may be 0, while the four-byte form below must be positive.
          item.nulls = TakeNulls(in_.U8("null count"), at);
          item.nullRun = true;
          return item;
        case RecordType::ObjectNullMultiple: {
          const std::int32_t n = in_.I32("null count");
          if (n <= 0)
            ByteReader::FailAt(at, "ObjectNullMultiple count " + Num(n) + " is not positive");
          item.nulls = TakeNulls(static_cast<std::uint32_t>(n), at);
          item.nullRun = true;
          return item;
        }
        case RecordType::ClassWithId:
        case RecordType::SystemClassWithMembers:
        case RecordType::ClassWithMembers:
        case RecordType::SystemClassWithMembersAndTypes:
        case RecordType::ClassWithMembersAndTypes:
          // The nested object is read to its end and stored here, so the parent needs only its id,
          // just as for a MemberReference.
          item.value = Ref{ReadClass(type, at)};
          return item;
        case RecordType::BinaryArray:
        case RecordType::ArraySinglePrimitive:
        case RecordType::ArraySingleObject:
        case RecordType::ArraySingleString:
          item.value = Ref{ReadArray(type, at)};
          return item;
        default:
          // The same split as at the top level: numbers without a record type, then known records
          // that are not values, such as MessageEnd.
          if (type > 22 || (type >= 18 && type <= 20)) {
            ByteReader::FailAt(at, "unknown record type " + Num(type));
          }
          ByteReader::FailAt(at, "record " + RecordLabel(type) + " cannot stand as a value");
      }
    }
  }

  // The budget is shared by all runs of the stream. With 8000 left, a run of 5000 passes and a
  // following one of 4000 fails. Comparing before subtracting keeps the unsigned budget from
  // wrapping.
  std::uint32_t TakeNulls(std::uint32_t n, std::size_t at) {
    if (n > nullBudget_) {
      ByteReader::FailAt(at, "null runs stand for more items than the limit allows");
    }
    nullBudget_ -= n;
    return n;
  }

  Value ReadPrimitive(PrimitiveType t) {
    switch (t) {
      case PrimitiveType::Boolean:
        // Any nonzero byte counts as true.
        return in_.U8("Boolean") != 0;
      case PrimitiveType::Byte:
        return in_.U8("Byte");
      case PrimitiveType::Char:
        return Char{in_.Utf8Char("Char")};
      case PrimitiveType::Decimal: {
        const std::size_t at = in_.offset();
        const std::string text = in_.String("Decimal");
        // Decimals travel as text and are kept that way, so the form is checked here and no digit
        // is lost to a conversion.
        if (!IsDecimalText(text)) ByteReader::FailAt(at, "malformed Decimal " + QuoteBytes(text));
        return Decimal{text};
      }
      case PrimitiveType::Double:
        // Reinterprets the bits without converting, so NaN payloads and negative zero are kept.
        return std::bit_cast<double>(in_.U64("Double"));
      case PrimitiveType::Int16:
        return static_cast<std::int16_t>(in_.U16("Int16"));
      case PrimitiveType::Int32:
        return in_.I32("Int32");
      case PrimitiveType::Int64:
        return in_.I64("Int64");
      case PrimitiveType::SByte:
        return static_cast<std::int8_t>(in_.U8("SByte"));
      case PrimitiveType::Single:
        return std::bit_cast<float>(in_.U32("Single"));
      case PrimitiveType::TimeSpan:
        return TimeSpan{in_.I64("TimeSpan")};
      case PrimitiveType::DateTime: {
        const std::uint64_t raw = in_.U64("DateTime");
        // The low 62 bits hold the ticks and the top two the kind: 0x4000000000000001 gives 1 tick
        // and kind 1, UTC.
        return DateTime{static_cast<std::int64_t>(raw & 0x3FFFFFFFFFFFFFFFull),
                        static_cast<std::uint8_t>(raw >> 62)};
      }
      case PrimitiveType::UInt16:
        return in_.U16("UInt16");
      case PrimitiveType::UInt32:
        return in_.U32("UInt32");
      case PrimitiveType::UInt64:
        return in_.U64("UInt64");
      case PrimitiveType::Null:
        // Takes no bytes beyond the type code already read.
        return Null{};
      case PrimitiveType::String:
        return String{in_.String("String")};
    }
    in_.Fail("unknown primitive type");
  }

  std::int32_t ReadArray(std::uint8_t type, std::size_t at) {
    Enter(at);
    const auto record = static_cast<RecordType>(type);
    ArrayObject array;
    array.offset = at;
    array.record = record;
    array.id = ReadObjectId("array id");
    std::int64_t count = 0;
    if (record == RecordType::BinaryArray) {
      count = ReadBinaryArrayShape(array);
    } else {
      const std::size_t lengthAt = in_.offset();
      count = in_.I32("array length");
      if (count < 0) ByteReader::FailAt(lengthAt, "negative array length " + Num(count));
      // The ArraySingle records have one dimension and carry no shape, so the defaults of
      // ArrayObject stand and only the length is added.
      array.lengths.push_back(static_cast<std::int32_t>(count));
      if (record == RecordType::ArraySinglePrimitive) {
        array.itemType.type = BinaryType::Primitive;
        array.itemType.primitive = ReadPrimitiveType("ArraySinglePrimitive");
      } else {
        // The record type alone implies the item type here; nothing about it is in the stream.
        array.itemType.type =
            record == RecordType::ArraySingleString ? BinaryType::String : BinaryType::Object;
      }
    }
    if (array.itemType.type == BinaryType::Primitive) {
      const PrimitiveType p = array.itemType.primitive;
      // Primitive items are packed without record bytes and cannot come from a null run, so the
      // bytes left bound the count exactly before memory is reserved. At 4 bytes per item, 100
      // bytes left allow 25 items.
      if (static_cast<std::size_t>(count) > in_.remaining() / PrimitiveMinSize(p)) {
        ByteReader::FailAt(at, "array of " + Num(count) + " " + std::string(PrimitiveTypeName(p)) +
                                   " items runs past the end");
      }
      array.items.reserve(static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) array.items.push_back(ReadPrimitive(p));
    } else {
      ReadItems(array, static_cast<std::size_t>(count));
    }
    // As with classes, the index is taken after the items, since arrays nested in this one are
    // stored first.
    Register(array.id, NodeKind::Array, g_.arrays.size(), at);
    g_.arrays.push_back(std::move(array));
    --depth_;
    return g_.arrays.back().id;
  }

  // Reads the part of a BinaryArray between its id and its items, and returns the number of items
  // over all dimensions.
  std::int64_t ReadBinaryArrayShape(ArrayObject& array) {
    const std::size_t shapeAt = in_.offset();
    const std::uint8_t shape = in_.U8("array shape");
    if (shape > 5) ByteReader::FailAt(shapeAt, "unknown BinaryArray type " + Num(shape));
    array.shape = static_cast<BinaryArrayType>(shape);
    const std::size_t rankAt = in_.offset();
    const std::int32_t rank = in_.I32("rank");
    if (rank < 1 || rank > kMaxRank)
      ByteReader::FailAt(rankAt, "array rank " + Num(rank) + " is out of range");
    const bool multi = array.shape == BinaryArrayType::Rectangular ||
                       array.shape == BinaryArrayType::RectangularOffset;
    // Only the rectangular shapes may have several dimensions; a jagged array has one, and its
    // items are arrays.
    if (!multi && rank != 1) {
      ByteReader::FailAt(rankAt, std::string(BinaryArrayTypeName(array.shape)) +
                                     " array must have rank 1, not " + Num(rank));
    }
    std::int64_t count = 1;
    for (std::int32_t i = 0; i < rank; ++i) {
      const std::size_t lengthAt = in_.offset();
      const std::int32_t n = in_.I32("array length");
      if (n < 0) ByteReader::FailAt(lengthAt, "negative array length " + Num(n));
      array.lengths.push_back(n);
      count *= n;
      // Tested after each factor, which keeps the next product within 64 bits, as both factors are
      // below 2^31. Lengths 65536 and 32768 give 2147483648 and fail by one. A length of 0 makes
      // the whole count 0.
      if (count > std::numeric_limits<std::int32_t>::max()) {
        ByteReader::FailAt(lengthAt, "array has more than 2147483647 items");
      }
    }
    if (HasLowerBounds(array.shape)) {
      for (std::int32_t i = 0; i < rank; ++i) array.lowerBounds.push_back(in_.I32("lower bound"));
    }
    // The type byte comes before its extra data; the inner call reads it first.
    array.itemType = ReadAdditionalInfo(ReadBinaryType());
    return count;
  }

  void ReadItems(ArrayObject& array, std::size_t count) {
    // Each item either takes at least one byte or comes out of the null budget, so a larger count
    // can never be filled. Refusing it here saves reading up to the failure.
    if (count > in_.remaining() + nullBudget_) {
      ByteReader::FailAt(array.offset, "array of " + Num(static_cast<std::int64_t>(count)) +
                                           " items runs past the end");
    }
    // Tied to the record type, so a BinaryArray whose item type is String is not held to this
    // check.
    const bool strings = array.record == RecordType::ArraySingleString;
    // The count may far exceed the bytes left when null runs fill the array, so the bytes cap what
    // is reserved up front. For 1000 items with 50 bytes left, room for 50 is reserved and the
    // vector grows if needed.
    array.items.reserve(std::min(count, in_.remaining()));
    while (array.items.size() < count) {
      const std::size_t at = in_.offset();
      Item item = ReadValueRecord();
      if (item.nullRun) {
        const std::size_t left = count - array.items.size();
        if (item.nulls > left) {
          ByteReader::FailAt(at, "null run of " + Num(item.nulls) + " overruns the " +
                                     Num(static_cast<std::int64_t>(left)) + " items left");
        }
        // Null runs leave the loop body here, so they are allowed in string arrays too.
        array.items.resize(array.items.size() + item.nulls, Null{});
        continue;
      }
      if (strings && item.record != static_cast<std::uint8_t>(RecordType::BinaryObjectString) &&
          item.record != static_cast<std::uint8_t>(RecordType::MemberReference) &&
          item.record != static_cast<std::uint8_t>(RecordType::ObjectNull)) {
        ByteReader::FailAt(
            at, "record " + RecordLabel(item.record) + " cannot be an item of a string array");
      }
      array.items.push_back(std::move(item.value));
    }
  }

  void ReadMessage(std::uint8_t type, std::size_t at) {
    // The graph has room for one message, and a second would overwrite it.
    if (g_.message) ByteReader::FailAt(at, "a second method call or return record");
    MethodMessage m;
    m.record = static_cast<RecordType>(type);
    m.flags = in_.I32("message flags");
    // These bits say which parts follow inline. The remaining bits have no effect on reading, but
    // the whole word is kept in `flags`.
    constexpr std::int32_t kArgsInline = 0x2, kContextInline = 0x20, kReturnValueInline = 0x800;
    if (m.record == RecordType::MethodCall) {
      m.methodName = ReadStringWithCode("method name");
      m.typeName = ReadStringWithCode("type name");
    } else if (m.flags & kReturnValueInline) {
      m.returnValue = ReadValueWithCode();
    }
    // The context stands before the arguments in the stream, so these two steps cannot be swapped.
    if (m.flags & kContextInline) m.callContext = ReadStringWithCode("call context");
    if (m.flags & kArgsInline) {
      const std::int32_t n = ReadCount("argument count", 1);
      m.args.reserve(n);
      for (std::int32_t i = 0; i < n; ++i) m.args.push_back(ReadValueWithCode());
    }
    g_.message = std::move(m);
  }

  std::string ReadStringWithCode(const char* what) {
    const std::size_t at = in_.offset();
    // The string is preceded by a primitive type byte, which must say String.
    if (in_.U8(what) != static_cast<std::uint8_t>(PrimitiveType::String)) {
      ByteReader::FailAt(at, std::string(what) + " is not a StringValueWithCode");
    }
    return in_.String(what);
  }

  // Leaves out the IsValuePrimitive test of ReadPrimitiveType, because arguments and return values
  // may be of types that members may not, such as String.
  Value ReadValueWithCode() {
    const std::size_t at = in_.offset();
    const std::uint8_t p = in_.U8("value type");
    if (!IsPrimitiveType(p)) ByteReader::FailAt(at, "unknown primitive type " + Num(p));
    return ReadPrimitive(static_cast<PrimitiveType>(p));
  }

  ByteReader in_;
  const DecodeOptions& options_;
  // Nulls that runs may still stand for.
  std::size_t nullBudget_;
  // Class and array records now open.
  int depth_ = 0;
  Graph g_;
  std::unordered_map<std::int32_t, std::uint32_t> metadata_;       // class record id -> class
  std::vector<std::pair<std::int32_t, std::size_t>> pendingRefs_;  // id, offset
};

}  // namespace

// `options` is taken by value, so the reference the decoder keeps stays valid for the whole run.
// Only DecodeFailure becomes an error result; other exceptions, such as std::bad_alloc, pass
// through to the caller.
Result<Graph> Decode(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  try {
    return Decoder(bytes, options).Run();
  } catch (DecodeFailure& failure) {
    return std::move(failure.error);
  }
}

Result<Graph> Decode(std::span<const std::uint8_t> bytes) {
  return Decode(bytes, DecodeOptions{});
}

}  // namespace hearth::nrbf
