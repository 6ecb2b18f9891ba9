/*
 * Reads a manifest stream in one pass into flat tables, then copies what the root reaches into a
 * Manifest. Parser::Run checks the header, reads records up to the end record, confirms that
 * references and the root resolve, and only then calls Bind. Class and array records recurse into
 * the values they hold and leave behind indices into shared vectors, so growth of those vectors
 * does no harm. Either exception ends the attempt: DecodeDirect turns it into an empty optional,
 * and Decode then runs UBinder over the same bytes.
 */
#include "hearth/assets/nrbf/manifest_decoder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/byte_reader.h"
#include "hearth/assets/nrbf/graph.h"
#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/types.h"

namespace hearth {
namespace {

using nrbf::BinaryArrayType;
using nrbf::BinaryType;
using nrbf::ByteReader;
using nrbf::NodeKind;
using nrbf::NodeRef;
using nrbf::PrimitiveType;
using nrbf::RecordType;

// Thrown where the direct path stops; the graph path then reads the stream again. Malformed
// streams throw the reader's DecodeFailure instead, which is handled the same way.
struct GiveUp {};

// For streams the reader may well accept but this path does not bind, while Malformed is for those
// the reader refuses. DecodeDirect treats both alike.
[[noreturn]] void Fail() {
  throw GiveUp{};
}

// The checks below mirror reader.cc one for one: whatever this path accepts, the reader must
// accept too, since the graph path's answer is the one that counts.
[[noreturn]] void Malformed() {
  throw nrbf::DecodeFailure{};
}

// Other stands for each class that is not one of the three records; its instances are read and
// checked but get no slots.
enum class Kind : std::uint8_t { Other, Manifest, Asset, Bundle };

// Field numbers of each record, and how many there are.
enum ManifestField : std::int8_t { kActiveVariants, kDirs, kAssets, kBundles };
// These numbers are offsets from Object::slots, so they must follow the order of the names in
// FieldOf and stay below FieldCount: "dir" is the third name, kAssetDir is 2, and an asset has 3
// slots.
enum AssetField : std::int8_t { kAssetName, kAssetBundle, kAssetDir };
enum BundleField : std::int8_t { kBundleName, kBundleId, kBundleDeps, kBundleLen, kBundleHash };

// How many slots ReadClass sets aside for an instance. Put and Fill index them without a bounds
// check, so a new field needs its count raised here too.
int FieldCount(Kind k) {
  switch (k) {
    case Kind::Manifest:
      return 4;
    case Kind::Asset:
      return 3;
    case Kind::Bundle:
      return 5;
    case Kind::Other:
      break;
  }
  return 0;
}

Kind KindOf(std::string_view className) {
  if (className == kManifestClassName) return Kind::Manifest;
  if (className == kAssetRefClassName) return Kind::Asset;
  if (className == kBundleRefClassName) return Kind::Bundle;
  return Kind::Other;
}

// Gives the position of the member in the record's name list, so "deps" of a bundle yields 2,
// which is kBundleDeps. Kind::Other leaves the list empty, and all its members come out as -1.
std::int8_t FieldOf(Kind k, std::string_view member) {
  static constexpr std::string_view kManifest[] = {"activeVariants", "dirs", "assets", "bundles"};
  static constexpr std::string_view kAsset[] = {"name", "bundle", "dir"};
  static constexpr std::string_view kBundle[] = {"name", "id", "deps", "len", "hash"};
  std::span<const std::string_view> names;
  if (k == Kind::Manifest) names = kManifest;
  if (k == Kind::Asset) names = kAsset;
  if (k == Kind::Bundle) names = kBundle;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == member) return static_cast<std::int8_t>(i);
  return -1;
}

// A member or item value: absent (member missing), null, a reference by id, an integer that
// fits int64 (what UBinder can bind), or any other primitive (which it cannot).
enum class SlotKind : std::uint8_t { Absent, Null, Ref, Int, Other };
// The kind says which of ref and value counts. A default slot is Absent, so freshly resized slots
// already read as missing members.
struct Slot {
  SlotKind kind = SlotKind::Absent;
  std::int32_t ref = 0;
  std::int64_t value = 0;
};

// Kept apart from Absent because Integer takes a missing member as 0 but gives up on a null one.
constexpr Slot kNull{SlotKind::Null};

// The member layout of one class record that spells out its members. ClassWithId instances find it
// again through metadata_. Both vectors hold one entry per member, in stream order.
struct Meta {
  Kind kind = Kind::Other;
  // Per member: its field, or -1; and the raw primitive type when the record declares the
  // member Primitive, else Null (a value record follows).
  std::vector<std::int8_t> field;
  // Using Null as the mark for a value record relies on ReadPrimitiveType refusing Null as a
  // declared type.
  std::vector<PrimitiveType> raw;
};

// One instance, as positions rather than pointers, since metas_ and slots_ can reallocate while
// later records are read.
struct Object {
  std::uint32_t meta = 0;
  std::size_t slots = 0;  // FieldCount(kind) slots in Parser::slots_
};

// The items are count slots in a row starting at begin, whatever was nested inside them.
struct Array {
  std::size_t begin = 0;  // into Parser::slots_
  std::uint32_t count = 0;
  // Arrays of higher rank are still read in full; ArrayOf gives up only if a manifest field refers
  // to one.
  bool oneDimensional = true;
};

// Serves one stream and one call of Run. Strings are held as views until Bind copies them, so the
// input must stay alive until Run returns.
class Parser {
 public:
  // The null budget must equal the one the reader computes from default options: the larger of
  // maxNullItems and eight per input byte, so at least 8000 for a 1000-byte stream.
  explicit Parser(std::span<const std::uint8_t> bytes)
      : in_(bytes), nullBudget_(std::max(nrbf::DecodeOptions{}.maxNullItems, bytes.size() * 8)) {
    // The shortest record with an id is a string: a type byte, four id bytes and one length byte.
    // A 600-byte stream thus has at most 100 ids and gets a limit of 102.
    ids_.SetDenseLimit(bytes.size() / 6 + 2);
    // A manifest takes about 22 stream bytes per slot; reserving spares most regrowth.
    slots_.reserve(bytes.size() / 16);
    // This reservation and the next are estimates; a stream with more strings or objects just
    // makes the vectors grow.
    strings_.reserve(bytes.size() / 48);
    objects_.reserve(bytes.size() / 48);
  }

  // Nothing is bound until the end record, because a value may refer to an object that comes
  // later. Bytes after the end record are not looked at.
  Manifest Run() {
    ReadHeader();
    for (;;) {
      const std::uint8_t type = in_.U8("record type");
      if (type == static_cast<std::uint8_t>(RecordType::MessageEnd)) break;
      ReadTopLevel(type);
    }
    // After this check Node can dereference the result of a lookup without testing it, so it has
    // to come before Bind.
    for (std::int32_t id : pendingRefs_)
      if (!ids_.contains(id)) Malformed();
    if (!ids_.contains(rootId_)) Malformed();
    return Bind();
  }

 private:
  // With nulls at 0 the slot is a single value; otherwise the item stands for that many nulls. The
  // record byte lets ReadItems tell which forms a string array takes.
  struct Item {
    Slot slot;
    std::uint32_t nulls = 0;
    std::uint8_t record = 0;
  };

  // The header is 17 bytes: a type byte of 0 and four 32-bit integers, of which the header id is
  // ignored.
  void ReadHeader() {
    if (in_.U8("record type") != 0) Malformed();
    rootId_ = in_.I32("root id");
    (void)in_.I32("header id");
    const std::int32_t major = in_.I32("major version");
    const std::int32_t minor = in_.I32("minor version");
    if (major != 1 || minor != 0) Malformed();
  }

  // The ids returned by the readers are dropped here, since a top-level object is reached later
  // through ids_.
  void ReadTopLevel(std::uint8_t type) {
    switch (static_cast<RecordType>(type)) {
      case RecordType::BinaryLibrary:
        ReadLibrary();
        return;
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembers:
      case RecordType::ClassWithMembers:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
        (void)ReadClass(static_cast<RecordType>(type));
        return;
      case RecordType::BinaryObjectString:
        (void)ReadObjectString();
        return;
      case RecordType::BinaryArray:
      case RecordType::ArraySinglePrimitive:
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString:
        (void)ReadArray(static_cast<RecordType>(type));
        return;
      // The reader does accept method messages, so these give up instead of counting as malformed.
      case RecordType::MethodCall:
      case RecordType::MethodReturn:
        Fail();
      default:
        Malformed();
    }
  }

  // Library ids have a set of their own and may equal object ids. The name is read just to move
  // past it.
  void ReadLibrary() {
    const std::int32_t id = in_.I32("library id");
    (void)in_.StringView("library name");
    if (id == 0 || !libraries_.insert(id).second) Malformed();
  }

  std::int32_t ReadObjectId() {
    const std::int32_t id = in_.I32("object id");
    if (id == 0) Malformed();
    return id;
  }

  // The index is the size of the target vector before the element is added, so each caller must
  // push that element right after this call. Strings, objects and arrays share one id space, and
  // an id already taken is malformed.
  void Register(std::int32_t id, NodeKind kind, std::size_t index) {
    if (!ids_.Insert(id, NodeRef{kind, static_cast<std::uint32_t>(index)})) Malformed();
  }

  std::int32_t ReadObjectString() {
    const std::int32_t id = ReadObjectId();
    const std::string_view value = in_.StringView("string value");
    Register(id, NodeKind::String, strings_.size());
    strings_.push_back(value);
    return id;
  }

  // Used for member counts. Each member name takes at least one byte, so a count above the bytes
  // left cannot be met, and the check keeps a huge count from reaching reserve.
  std::int32_t ReadCount() {
    const std::int32_t n = in_.I32("count");
    if (n < 0 || static_cast<std::size_t>(n) > in_.remaining()) Malformed();
    return n;
  }

  PrimitiveType ReadPrimitiveType() {
    const std::uint8_t p = in_.U8("primitive type");
    if (!nrbf::IsPrimitiveType(p) || !nrbf::IsValuePrimitive(static_cast<PrimitiveType>(p)))
      Malformed();
    return static_cast<PrimitiveType>(p);
  }

  BinaryType ReadBinaryType() {
    const std::uint8_t b = in_.U8("binary type");
    if (b > 7) Malformed();
    return static_cast<BinaryType>(b);
  }

  // The extra info of a member or item type; the primitive for Primitive, else Null.
  PrimitiveType ReadAdditionalInfo(BinaryType type) {
    // Class names and library ids are read only to stay in step with the stream. As in the reader,
    // this library id is not looked up among the declared ones.
    switch (type) {
      case BinaryType::Primitive:
        return ReadPrimitiveType();
      case BinaryType::PrimitiveArray:
        (void)ReadPrimitiveType();
        break;
      case BinaryType::SystemClass:
        (void)in_.StringView("class name");
        break;
      case BinaryType::Class:
        (void)in_.StringView("class name");
        (void)in_.I32("library id");
        break;
      default:
        break;
    }
    return PrimitiveType::Null;
  }

  // Bounds the recursion of ReadClass and ReadArray, which lower the depth again as they finish.
  // An exception skips that, which does not matter because the parser is then discarded.
  void Enter() {
    if (++depth_ > nrbf::DecodeOptions{}.maxDepth) Malformed();
  }

  // Remembers the last lookup, because runs of instances tend to share one metadata id. An id of 0
  // means nothing is remembered yet; the entry cannot go stale, since metadata_ never changes or
  // drops one.
  std::uint32_t FindMeta(std::int32_t metadataId) {
    if (metadataId != lastMetaId_ || lastMetaId_ == 0) {
      auto it = metadata_.find(metadataId);
      if (it == metadata_.end()) Malformed();
      lastMetaId_ = metadataId;
      lastMeta_ = it->second;
    }
    return lastMeta_;
  }

  // Reads a class description in stream order: name, member count, member names, then types and
  // library id where the record has them. Names are matched to fields here once, not again for
  // each instance.
  std::uint32_t ReadMeta(RecordType record, std::int32_t id) {
    Meta meta;
    meta.kind = KindOf(in_.StringView("class name"));
    const std::int32_t count = ReadCount();
    meta.field.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int8_t f = FieldOf(meta.kind, in_.StringView("member name"));
      // UBinder binds a repeated member once per occurrence; that is left to it.
      if (f >= 0 && std::find(meta.field.begin(), meta.field.end(), f) != meta.field.end()) Fail();
      meta.field.push_back(f);
    }
    meta.raw.assign(count, PrimitiveType::Null);
    if (record == RecordType::SystemClassWithMembersAndTypes ||
        record == RecordType::ClassWithMembersAndTypes) {
      // The names have used up bytes since the count was checked, so the count is tested again
      // before the types are allocated.
      in_.Need(count, "member types");
      std::vector<BinaryType> types(count);
      // All the type codes come first and the extra info follows in a second run, so the two loops
      // cannot be merged.
      for (BinaryType& t : types) t = ReadBinaryType();
      for (std::int32_t i = 0; i < count; ++i) meta.raw[i] = ReadAdditionalInfo(types[i]);
    }
    // Unlike an object reference, a library must be declared earlier in the stream than the class
    // that names it.
    if (record == RecordType::ClassWithMembers || record == RecordType::ClassWithMembersAndTypes) {
      if (!libraries_.contains(in_.I32("library id"))) Malformed();
    }
    const auto index = static_cast<std::uint32_t>(metas_.size());
    metas_.push_back(std::move(meta));
    // Entered before the members are read, so an object nested in this one can already reuse its
    // class through ClassWithId.
    if (!metadata_.emplace(id, index).second) Malformed();
    return index;
  }

  // Reads one instance. Its field slots are set aside before its members, so slots of nested
  // objects land behind them and base stays valid as an index.
  std::int32_t ReadClass(RecordType record) {
    Enter();
    const std::int32_t id = ReadObjectId();
    const std::uint32_t meta =
        record == RecordType::ClassWithId ? FindMeta(in_.I32("metadata id")) : ReadMeta(record, id);
    const std::size_t base = slots_.size();
    // With 40 slots in use, an asset gets slots 40 to 42. They start as Absent, and members the
    // stream lacks stay that way.
    slots_.resize(base + FieldCount(metas_[meta].kind));
    // metas_ and slots_ may grow during a nested read, so neither is held across one.
    const std::size_t count = metas_[meta].field.size();
    // The loop header does not advance i; each branch moves it by the number of members it has
    // filled.
    for (std::size_t i = 0; i < count;) {
      const PrimitiveType raw = metas_[meta].raw[i];
      if (raw != PrimitiveType::Null) {
        Put(base, metas_[meta].field[i], ReadPrimitive(raw));
        ++i;
        continue;
      }
      Item item = ReadValueRecord();
      if (item.nulls == 0) {
        Put(base, metas_[meta].field[i], item.slot);
        ++i;
        continue;
      }
      // With five members and i at 3, a run of 2 fills the rest, while a run of 3 overruns the
      // object and is malformed.
      if (item.nulls > count - i) Malformed();
      for (std::uint32_t k = 0; k < item.nulls; ++k, ++i) Put(base, metas_[meta].field[i], kNull);
    }
    // Registered after its members, as in the reader. A member that points back to this object
    // still resolves, because references are checked at the end.
    Register(id, NodeKind::Object, objects_.size());
    objects_.push_back({meta, base});
    --depth_;
    return id;
  }

  // Members the record does not know have been read by now and are dropped here.
  void Put(std::size_t base, std::int8_t field, const Slot& slot) {
    if (field >= 0) slots_[base + field] = slot;
  }

  // Reads one value in record form. The loop repeats only for library records, which may stand
  // before a value. Objects, arrays and strings written in place become references to their own
  // ids, just like a MemberReference.
  Item ReadValueRecord() {
    for (;;) {
      const std::uint8_t type = in_.U8("record type");
      Item item;
      item.record = type;
      switch (static_cast<RecordType>(type)) {
        case RecordType::BinaryLibrary:
          ReadLibrary();
          continue;
        case RecordType::MemberPrimitiveTyped:
          item.slot = ReadPrimitive(ReadPrimitiveType());
          return item;
        case RecordType::MemberReference: {
          const std::int32_t id = ReadObjectId();
          // The target may still lie ahead, so the id is noted and checked in Run.
          pendingRefs_.push_back(id);
          item.slot = Slot{SlotKind::Ref, id};
          return item;
        }
        case RecordType::BinaryObjectString:
          item.slot = Slot{SlotKind::Ref, ReadObjectString()};
          return item;
        case RecordType::ObjectNull:
          item.slot = kNull;
          return item;
        case RecordType::ObjectNullMultiple256:
          // A run of 0 stands as one null value, as in the reader.
          item.slot = kNull;
          item.nulls = TakeNulls(in_.U8("null count"));
          return item;
        case RecordType::ObjectNullMultiple: {
          const std::int32_t n = in_.I32("null count");
          if (n <= 0) Malformed();
          item.slot = kNull;
          item.nulls = TakeNulls(static_cast<std::uint32_t>(n));
          return item;
        }
        case RecordType::ClassWithId:
        case RecordType::SystemClassWithMembers:
        case RecordType::ClassWithMembers:
        case RecordType::SystemClassWithMembersAndTypes:
        case RecordType::ClassWithMembersAndTypes:
          item.slot = Slot{SlotKind::Ref, ReadClass(static_cast<RecordType>(type))};
          return item;
        case RecordType::BinaryArray:
        case RecordType::ArraySinglePrimitive:
        case RecordType::ArraySingleObject:
        case RecordType::ArraySingleString:
          item.slot = Slot{SlotKind::Ref, ReadArray(static_cast<RecordType>(type))};
          return item;
        default:
          Malformed();
      }
    }
  }

  // The budget is shared by the whole stream, because a five-byte record can claim two billion
  // nulls and many small runs add up too.
  std::uint32_t TakeNulls(std::uint32_t n) {
    if (n > nullBudget_) Malformed();
    nullBudget_ -= n;
    return n;
  }

  static Slot MakeInt(std::int64_t v) { return Slot{SlotKind::Int, 0, v}; }

  // Consumes and checks a value of the given type. Types no record field can take become Other,
  // which makes the parse give up only if a manifest field turns out to hold one.
  Slot ReadPrimitive(PrimitiveType t) {
    constexpr Slot kOther{SlotKind::Other};
    switch (t) {
      case PrimitiveType::Boolean:
        (void)in_.U8("Boolean");
        return kOther;
      case PrimitiveType::Byte:
        return MakeInt(in_.U8("Byte"));
      case PrimitiveType::Char:
        (void)in_.Utf8Char("Char");
        return kOther;
      case PrimitiveType::Decimal:
        if (!nrbf::IsDecimalText(in_.StringView("Decimal"))) Malformed();
        return kOther;
      case PrimitiveType::Double:
      case PrimitiveType::TimeSpan:
      case PrimitiveType::DateTime:
        (void)in_.U64("8-byte value");
        return kOther;
      case PrimitiveType::Single:
        (void)in_.U32("Single");
        return kOther;
      case PrimitiveType::Int16:
        // The cast restores the sign before widening: bytes FF FF become -1, not 65535.
        return MakeInt(static_cast<std::int16_t>(in_.U16("Int16")));
      case PrimitiveType::Int32:
        return MakeInt(in_.I32("Int32"));
      case PrimitiveType::Int64:
        return MakeInt(in_.I64("Int64"));
      case PrimitiveType::SByte:
        return MakeInt(static_cast<std::int8_t>(in_.U8("SByte")));
      case PrimitiveType::UInt16:
        return MakeInt(in_.U16("UInt16"));
      case PrimitiveType::UInt32:
        return MakeInt(in_.U32("UInt32"));
      case PrimitiveType::UInt64: {
        const std::uint64_t v = in_.U64("UInt64");
        // 9223372036854775808 is one more than int64 holds, so it becomes Other instead of
        // wrapping to a negative number.
        return std::in_range<std::int64_t>(v) ? MakeInt(static_cast<std::int64_t>(v)) : kOther;
      }
      case PrimitiveType::Null:
      case PrimitiveType::String:
        break;
    }
    Fail();
  }

  // Reads the shape first, then the items. Primitive items lie packed without record bytes and go
  // straight to slots_; items of other types are full records and go through ReadItems.
  std::int32_t ReadArray(RecordType record) {
    Enter();
    const std::int32_t id = ReadObjectId();
    Array array;
    std::int64_t count = 0;
    PrimitiveType raw = PrimitiveType::Null;
    if (record == RecordType::BinaryArray) {
      const std::uint8_t shape = in_.U8("array shape");
      if (shape > 5) Malformed();
      const auto type = static_cast<BinaryArrayType>(shape);
      const std::int32_t rank = in_.I32("rank");
      if (rank < 1 || rank > 32) Malformed();
      const bool multi =
          type == BinaryArrayType::Rectangular || type == BinaryArrayType::RectangularOffset;
      if (!multi && rank != 1) Malformed();
      // The rank decides, not the shape, so a rectangular array of rank 1 can be bound like a
      // plain one.
      array.oneDimensional = rank == 1;
      count = 1;
      for (std::int32_t i = 0; i < rank; ++i) {
        const std::int32_t n = in_.I32("array length");
        if (n < 0) Malformed();
        count *= n;
        // Testing after each factor keeps the product within 64 bits, as both factors are below
        // 2^31. Lengths 65536 and 65536 give 4294967296 and stop here, even if a later length is
        // 0.
        if (count > std::numeric_limits<std::int32_t>::max()) Malformed();
      }
      if (nrbf::HasLowerBounds(type))
        for (std::int32_t i = 0; i < rank; ++i) (void)in_.I32("lower bound");
      raw = ReadAdditionalInfo(ReadBinaryType());
    } else {
      count = in_.I32("array length");
      if (count < 0) Malformed();
      if (record == RecordType::ArraySinglePrimitive) raw = ReadPrimitiveType();
    }
    array.count = static_cast<std::uint32_t>(count);
    if (raw != PrimitiveType::Null) {
      // Dividing the bytes left avoids overflow: with 100 bytes left and a minimum of 4 per item,
      // at most 25 items pass. The check must precede the reserve below.
      if (static_cast<std::size_t>(count) > in_.remaining() / nrbf::PrimitiveMinSize(raw))
        Malformed();
      array.begin = slots_.size();
      slots_.reserve(slots_.size() + static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) slots_.push_back(ReadPrimitive(raw));
    } else {
      array.begin =
          ReadItems(static_cast<std::size_t>(count), record == RecordType::ArraySingleString);
    }
    Register(id, NodeKind::Array, arrays_.size());
    arrays_.push_back(array);
    --depth_;
    return id;
  }

  // Items gather on a stack, above which nested arrays gather theirs, and move to slots_
  // together once the array is complete.
  std::size_t ReadItems(std::size_t count, bool strings) {
    // An item costs either at least one byte or one unit of the null budget, so a larger count
    // cannot be filled.
    if (count > in_.remaining() + nullBudget_) Malformed();
    const std::size_t base = stack_.size();
    while (stack_.size() - base < count) {
      Item item = ReadValueRecord();
      if (item.nulls > 0) {
        if (item.nulls > count - (stack_.size() - base)) Malformed();
        stack_.resize(stack_.size() + item.nulls, kNull);
        continue;
      }
      // A string array takes strings, references and nulls. A null run of 0 arrives here with
      // nulls at 0 and is refused, while longer runs were handled above.
      if (strings && item.record != static_cast<std::uint8_t>(RecordType::BinaryObjectString) &&
          item.record != static_cast<std::uint8_t>(RecordType::MemberReference) &&
          item.record != static_cast<std::uint8_t>(RecordType::ObjectNull)) {
        Malformed();
      }
      stack_.push_back(item.slot);
    }
    // Taken only now, because nested records have been adding their own slots; copying at the end
    // keeps this array's items in one block.
    const std::size_t begin = slots_.size();
    slots_.insert(slots_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
    stack_.resize(base);
    return begin;
  }

  // Binding, with UBinder's rules: whatever it would refuse makes the direct path give up.

  const NodeRef& Node(std::int32_t id) const { return *ids_.Find(id); }

  // Gives up unless the slot refers to an instance of the wanted record, so a bundle listed among
  // the assets goes to the graph path.
  const Object& ObjectOf(const Slot& s, Kind kind) const {
    if (s.kind != SlotKind::Ref) Fail();
    const NodeRef& n = Node(s.ref);
    if (n.kind != NodeKind::Object || metas_[objects_[n.index].meta].kind != kind) Fail();
    return objects_[n.index];
  }

  // Null for an absent or null array.
  const Array* ArrayOf(const Slot& s) const {
    if (s.kind == SlotKind::Absent || s.kind == SlotKind::Null) return nullptr;
    if (s.kind != SlotKind::Ref) Fail();
    const NodeRef& n = Node(s.ref);
    if (n.kind != NodeKind::Array || !arrays_[n.index].oneDimensional) Fail();
    return &arrays_[n.index];
  }

  // The span stays valid because slots_ no longer grows once binding has begun.
  std::span<const Slot> Items(const Array& a) const { return {slots_.data() + a.begin, a.count}; }

  // A missing or null string leaves the output as it was, which is empty for a new record.
  void String(const Slot& s, std::string& out) const {
    if (s.kind == SlotKind::Absent || s.kind == SlotKind::Null) return;
    if (s.kind != SlotKind::Ref) Fail();
    const NodeRef& n = Node(s.ref);
    if (n.kind != NodeKind::String) Fail();
    out = std::string(strings_[n.index]);  // exact capacity; assign would round it up
  }

  // A missing member is 0, but a null or a non-integer gives up. The range is that of the field:
  // 5000000000 fits the 64-bit len, not the 32-bit bundle.
  template <class I>
  I Integer(const Slot& s) const {
    if (s.kind == SlotKind::Absent) return 0;
    if (s.kind != SlotKind::Int || !std::in_range<I>(s.value)) Fail();
    return static_cast<I>(s.value);
  }

  // Null items stay as empty strings so that later ones keep their positions, which AssetRef::dir
  // counts on: a, null, b gives three entries.
  std::vector<std::string> Strings(const Slot& s) const {
    std::vector<std::string> out;
    if (const Array* a = ArrayOf(s)) {
      out.resize(a->count);
      std::size_t i = 0;
      for (const Slot& item : Items(*a)) String(item, out[i++]);
    }
    return out;
  }

  // The slots are in field order whatever the member order in the stream, so they can be indexed
  // by field number.
  void Fill(const Object& o, AssetRef& r) const {
    const Slot* f = &slots_[o.slots];
    String(f[kAssetName], r.name);
    r.bundle = Integer<std::int32_t>(f[kAssetBundle]);
    r.dir = Integer<std::int32_t>(f[kAssetDir]);
  }

  void Fill(const Object& o, BundleRef& r) const {
    const Slot* f = &slots_[o.slots];
    String(f[kBundleName], r.name);
    r.id = Integer<std::int32_t>(f[kBundleId]);
    if (const Array* deps = ArrayOf(f[kBundleDeps])) {
      r.deps.reserve(deps->count);
      // A null among the deps makes Integer give up, unlike a null in a list of strings or
      // records.
      for (const Slot& item : Items(*deps)) r.deps.push_back(Integer<std::int32_t>(item));
    }
    r.len = Integer<std::int64_t>(f[kBundleLen]);
    String(f[kBundleHash], r.hash);
  }

  // A null item leaves a default record in its place, so indices into the list still hold. An
  // object listed twice is copied twice.
  template <class Record>
  std::vector<Record> Records(const Slot& s, Kind kind) const {
    std::vector<Record> out;
    if (const Array* a = ArrayOf(s)) {
      out.resize(a->count);
      std::size_t i = 0;
      for (const Slot& item : Items(*a)) {
        Record& r = out[i++];
        if (item.kind == SlotKind::Null) continue;
        Fill(ObjectOf(item, kind), r);
      }
    }
    return out;
  }

  // Starts at the root and follows references from there; objects it does not reach were checked
  // while reading but leave no trace in the result.
  Manifest Bind() const {
    const Object& o = ObjectOf(Slot{SlotKind::Ref, rootId_}, Kind::Manifest);
    const Slot* f = &slots_[o.slots];
    Manifest m;
    m.activeVariants = Strings(f[kActiveVariants]);
    m.dirs = Strings(f[kDirs]);
    m.assets = Records<AssetRef>(f[kAssets], Kind::Asset);
    m.bundles = Records<BundleRef>(f[kBundles], Kind::Bundle);
    return m;
  }

  ByteReader in_;
  std::size_t nullBudget_;
  int depth_ = 0;
  std::int32_t rootId_ = 0;
  std::int32_t lastMetaId_ = 0;
  std::uint32_t lastMeta_ = 0;
  nrbf::IdIndex ids_;
  // Consulted by ReadMeta for class records that name a library.
  std::unordered_set<std::int32_t> libraries_;
  std::unordered_map<std::int32_t, std::uint32_t> metadata_;  // class record id -> metas_
  std::vector<Meta> metas_;
  std::vector<Object> objects_;
  std::vector<Array> arrays_;
  std::vector<std::string_view> strings_;
  // Holds both the fields of objects and the items of arrays, each as one unbroken block.
  std::vector<Slot> slots_;
  // Holds items of arrays still being read, outer ones below inner ones; empty again once the
  // outermost array is done.
  std::vector<Slot> stack_;
  std::vector<std::int32_t> pendingRefs_;
};

}  // namespace

// The reason for stopping is lost here, so an empty result alone does not tell a malformed stream
// from one that is merely not followed. Other exceptions, such as a failed allocation, pass
// through.
std::optional<Manifest> ManifestDecoder::DecodeDirect(std::span<const std::uint8_t> bytes) {
  try {
    return Parser(bytes).Run();
  } catch (const GiveUp&) {
  } catch (const nrbf::DecodeFailure&) {
  }
  return std::nullopt;
}

// A stream the direct path stops at is read twice, once here and once by UBinder.
nrbf::Result<Manifest> ManifestDecoder::Decode(std::span<const std::uint8_t> bytes) {
  if (auto m = DecodeDirect(bytes)) return std::move(*m);
  return UBinder::Decode(bytes);
}

}  // namespace hearth
