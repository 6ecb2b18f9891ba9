/*
 * Checks how Decode turns NRBF bytes into a Graph of objects, arrays, strings and libraries linked
 * by id, and which offset and reason it gives for malformed bytes. Sample files cover real
 * streams, and the Stream builder covers record kinds and edge cases one by one. Values in the
 * graph refer to other objects through Ref ids, so the tests look these up with the helpers below
 * instead of following pointers. The malformed cases form one table run by a single test, and the
 * last test cuts valid streams short at each length.
 */
#include "hearth/assets/nrbf/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hearth/assets/nrbf/stream_builder.h"
#include "hearth/assets/nrbf/writer.h"

namespace hearth::nrbf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadSample;
using testing::Stream;

// A failed decode is reported without ending the test and yields an empty graph, in which the
// lookups by id find nothing. The error is read only when there is one.
Graph MustDecode(const std::vector<std::uint8_t>& bytes) {
  auto r = Decode(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().ToString());
  return r.ok() ? std::move(r).value() : Graph{};
}

// The graph keeps strings as separate objects, so a member holds only a Ref. The placeholder texts
// make a failed comparison say whether the value was no reference or pointed at something other
// than a string.
std::string StringAt(const Graph& g, const Value& v) {
  const auto* ref = std::get_if<Ref>(&v);
  if (ref == nullptr) return "<not a ref>";
  const StringObject* s = g.FindString(ref->id);
  return s ? s->value : "<not a string>";
}

const Value& MemberOf(const Graph& g, const ClassObject& o, std::string_view name) {
  const Value* v = g.Member(o, name);
  EXPECT_NE(v, nullptr) << name;
  // The function returns a reference, so the fallback for a missing member has to be static to
  // outlive the call.
  static const Value kNull = Null{};
  return v ? *v : kNull;
}

TEST(NrbfSamples, ProjectStartedHasInheritedMembersAndLocalDateTime) {
  Graph g = MustDecode(ReadSample("project-started.bin"));
  const ClassObject* root = g.FindObject(g.rootId);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(g.ClassOf(*root).name, "Microsoft.Build.Framework.ProjectStartedEventArgs");
  ASSERT_NE(g.LibraryName(g.ClassOf(*root).libraryId), nullptr);
  EXPECT_EQ(*g.LibraryName(g.ClassOf(*root).libraryId),
            "Microsoft.Build.Framework, Version=2.0.0.0, Culture=neutral, "
            "PublicKeyToken=b03f5f7f11d50a3a");
  EXPECT_EQ(StringAt(g, MemberOf(g, *root, "projectFile")), "projectFile");
  EXPECT_EQ(StringAt(g, MemberOf(g, *root, "targetNames")), "targetNames");
  EXPECT_EQ(StringAt(g, MemberOf(g, *root, "BuildEventArgs+message")), "message");
  EXPECT_EQ(StringAt(g, MemberOf(g, *root, "BuildEventArgs+helpKeyword")), "helpKeyword");
  EXPECT_EQ(StringAt(g, MemberOf(g, *root, "BuildEventArgs+senderName")), "MSBuild");
  // The value is a tick count plus a kind, and kind 2 marks local time. Both must match, so a
  // reader that left the kind bits in the ticks would fail here.
  EXPECT_EQ(MemberOf(g, *root, "BuildEventArgs+timestamp"), Value(DateTime{632908914292922113, 2}));
  EXPECT_EQ(MemberOf(g, *root, "BuildEventArgs+threadId"), Value(std::int32_t{11}));
}

TEST(NrbfSamples, MethodCallThenObjectArrayWithForwardReference) {
  Graph g = MustDecode(ReadSample("method-call-example.bin"));
  ASSERT_TRUE(g.message.has_value());
  EXPECT_EQ(g.message->record, RecordType::MethodCall);
  EXPECT_EQ(g.message->methodName, "SendAddress");
  EXPECT_EQ(g.message->typeName,
            "DOJRemotingMetadata.MyServer, DOJRemotingMetadata, Version=1.0.2622.31326, "
            "Culture=neutral, PublicKeyToken=null");
  // The method call itself is kept in g.message; the root id leads to the array of arguments that
  // follows it.
  const ArrayObject* call = g.FindArray(g.rootId);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->record, RecordType::ArraySingleObject);
  ASSERT_EQ(call->items.size(), 1u);
  // std::get below throws on the wrong alternative, so this has to be a fatal check.
  ASSERT_TRUE(std::holds_alternative<Ref>(call->items[0]));
  const ClassObject* address = g.FindObject(std::get<Ref>(call->items[0]).id);
  ASSERT_NE(address, nullptr);
  EXPECT_GT(address->offset, call->offset);  // defined after it is referenced
  EXPECT_EQ(g.ClassOf(*address).name, "DOJRemotingMetadata.Address");
  EXPECT_EQ(StringAt(g, MemberOf(g, *address, "Street")), "One Microsoft Way");
  EXPECT_EQ(StringAt(g, MemberOf(g, *address, "City")), "Redmond");
  EXPECT_EQ(StringAt(g, MemberOf(g, *address, "State")), "WA");
  EXPECT_EQ(StringAt(g, MemberOf(g, *address, "Zip")), "98054");
}

// The two characters take three bytes each in UTF-8. The length prefix therefore says 6, and a
// reader that counted characters would stop inside the first one.
TEST(NrbfSamples, RootStringLengthCountsBytes) {
  Graph g = MustDecode(ReadSample("string-nihao.bin"));
  ASSERT_NE(g.FindString(g.rootId), nullptr);
  EXPECT_EQ(g.FindString(g.rootId)->value, "你好");
}

TEST(NrbfSamples, RootCharIsSystemClassWithMValue) {
  Graph g = MustDecode(ReadSample("char-maxvalue.bin"));
  const ClassObject* root = g.FindObject(g.rootId);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(g.ClassOf(*root).name, "System.Char");
  // System classes name no library in the stream, so the lookup by their library id must give null
  // rather than an empty name.
  EXPECT_EQ(g.LibraryName(g.ClassOf(*root).libraryId), nullptr);
  EXPECT_EQ(MemberOf(g, *root, "m_value"), Value(Char{0xFFFF}));
}

TEST(NrbfSamples, LongClassNameWithTwoByteLengthAndNoMembers) {
  Graph g = MustDecode(ReadSample("equality-comparer.bin"));
  const ClassObject* root = g.FindObject(g.rootId);
  ASSERT_NE(root, nullptr);
  const std::string& name = g.ClassOf(*root).name;
  // A length prefix byte holds seven bits, so 225 needs two: E1 carries 97 and the continuation
  // bit, 01 adds 128.
  EXPECT_EQ(name.size(), 225u);
  EXPECT_TRUE(name.starts_with("System.Collections.Generic.ObjectEqualityComparer`1[["));
  EXPECT_TRUE(name.ends_with("PublicKeyToken=9d77cc7ad39b68eb]]"));
  EXPECT_TRUE(root->members.empty());
}

TEST(NrbfReader, ArraysExpandNullRunsAndLibrariesMayStandBetweenRecords) {
  Stream s;
  s.header(1).u8(16).i32(1).i32(7);  // object[7]
  // The seven slots are one null, a run of three, the boxed 7, a run of one and the string. The
  // library record in the middle uses none of them.
  s.null().u8s({13, 3}).lib(2, "Lib").u8s({8, 8}).i32(7).u8(14).i32(1).string(3, "x");
  // String 3 was defined inside the first array and is only referred to here. With the two single
  // items and the run of two, the four slots are full.
  s.lib(4, "Other").u8(17).i32(5).i32(4).null().ref(3).u8s({13, 2});  // string[4]
  s.end();
  Graph g = MustDecode(s.bytes());
  const ArrayObject* objects = g.FindArray(1);
  ASSERT_NE(objects, nullptr);
  EXPECT_THAT(objects->items,
              ElementsAre(Value(Null{}), Value(Null{}), Value(Null{}), Value(Null{}),
                          Value(std::int32_t{7}), Value(Null{}), Value(Ref{3})));
  const ArrayObject* strings = g.FindArray(5);
  ASSERT_NE(strings, nullptr);
  EXPECT_THAT(strings->items,
              ElementsAre(Value(Null{}), Value(Ref{3}), Value(Null{}), Value(Null{})));
  EXPECT_EQ(g.libraries.size(), 2u);
}

TEST(NrbfReader, ClassWithIdReusesMetadataIncludingNegativeIds) {
  // Tile[2] of structs written inline: the first with full metadata, the second by reference
  // to it; then a class with untyped members, reused by a later ClassWithId.
  Stream s;
  s.header(1).lib(2, "Game");
  s.u8(7).i32(1).u8(0).i32(1).i32(3).u8(4).str("Game.Tile").i32(2);
  // The type bytes say that x is a primitive and tag a string; the 8 after them makes x an Int32.
  // That is why 10 follows as four plain bytes without a record of its own.
  s.u8(5).classInfo(-7, "Game.Tile", {"x", "tag"}).u8s({0, 1, 8}).i32(2).i32(10).string(3, "a");
  // Object -8 takes both names and types from -7, so its x is raw as well. The metadata id must
  // belong to a class that came earlier in the stream.
  s.u8(1).i32(-8).i32(-7).i32(20).ref(3);
  s.null();
  s.u8(3).classInfo(4, "Game.Loose", {"v"}).i32(2).u8s({8, 9}).i64(-5);
  // Object 4 has no member types to pass on, so object 5 boxes its own value and may use a Byte
  // where 4 had an Int64.
  s.u8(1).i32(5).i32(4).u8s({8, 2, 9});
  s.end();
  Graph g = MustDecode(s.bytes());
  const ArrayObject* tiles = g.FindArray(1);
  ASSERT_NE(tiles, nullptr);
  EXPECT_THAT(tiles->items, ElementsAre(Value(Ref{-7}), Value(Ref{-8}), Value(Null{})));
  const ClassObject* second = g.FindObject(-8);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(g.ClassOf(*second).name, "Game.Tile");
  EXPECT_EQ(*g.Member(*second, "x"), Value(std::int32_t{20}));
  EXPECT_EQ(StringAt(g, *g.Member(*second, "tag")), "a");
  EXPECT_EQ(*g.Member(*g.FindObject(4), "v"), Value(std::int64_t{-5}));
  EXPECT_EQ(*g.Member(*g.FindObject(5), "v"), Value(std::uint8_t{9}));
  EXPECT_TRUE(g.ClassOf(*g.FindObject(5)).memberTypes.empty());
}

TEST(NrbfReader, ForwardAndBackwardReferencesResolve) {
  Stream s;
  s.header(1).u8(2).classInfo(1, "System.Pair", {"a", "b", "c"});
  // Members a and b point at objects that do not exist yet. String 2 is then written in place as
  // member c, and array 3 follows at the top level. A value defined in place is stored as a Ref
  // too, which makes b and c equal.
  s.ref(3).ref(2).string(2, "shared");
  s.u8(15).i32(3).i32(2).u8(8).i32(1).i32(2);
  s.end();
  Graph g = MustDecode(s.bytes());
  const ClassObject* root = g.FindObject(1);
  ASSERT_NE(root, nullptr);
  EXPECT_THAT(root->members, ElementsAre(Value(Ref{3}), Value(Ref{2}), Value(Ref{2})));
  ASSERT_NE(g.FindArray(3), nullptr);
  EXPECT_THAT(g.FindArray(3)->items, ElementsAre(Value(std::int32_t{1}), Value(std::int32_t{2})));
}

TEST(NrbfReader, EveryBinaryArrayKind) {
  Stream s;
  s.header(1).lib(2, "Lib");
  s.u8(16).i32(1).i32(7);
  // The root array refers ahead to ids 10 to 16, one for each array written below. The arrays can
  // then stand at the top level, one after another.
  for (int id = 10; id <= 16; ++id) s.ref(id);
  // Single, of a class: references and a null run.
  s.u8(7).i32(10).u8(0).i32(1).i32(3).u8(4).str("Ns.Foo").i32(2);
  // One reference and a run of two nulls fill the three slots. Object 20 itself comes only after
  // the array is complete.
  s.ref(20).u8s({13, 2});
  s.u8(5).classInfo(20, "Ns.Foo", {"n"}).u8s({0, 8}).i32(2).i32(42);
  // Jagged int[][]: items refer to primitive arrays.
  s.u8(7).i32(11).u8(1).i32(1).i32(2).u8s({7, 8}).ref(21).null();
  // The outer array holds a reference to this record, not the inner items, so 99 belongs to array
  // 21.
  s.u8(15).i32(21).i32(1).u8(8).i32(99);
  // Rectangular int[2,3], row-major raw values.
  s.u8(7).i32(12).u8(2).i32(2).i32(2).i32(3).u8s({0, 8});
  // Two rows of three give six values, with no record type in front of them because the item type
  // is a primitive. Row 1 starts at the fourth value, 10.
  for (int v : {0, 1, 2, 10, 11, 12}) s.i32(v);
  // SingleOffset string[] with lower bound 1.
  s.u8(7).i32(13).u8(3).i32(1).i32(2).i32(1).u8(1).string(22, "p").null();
  // JaggedOffset object[][] with lower bound 5.
  s.u8(7).i32(14).u8(4).i32(1).i32(1).i32(5).u8(5).null();
  // RectangularOffset double[,] with lower bounds [1,1].
  s.u8(7).i32(15).u8(5).i32(2).i32(1).i32(2).i32(1).i32(1).u8s({0, 6});
  // Little-endian doubles: 3FF8 at the top gives 1.5 and 4000 gives 2.0. The lower bounds were
  // read before the item type, so a wrong order there would shift these bytes.
  s.u8s({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).u8s({0, 0, 0, 0, 0, 0, 0, 0x40});
  // Single of a system class, holding boxed values of mixed kinds.
  s.u8(7).i32(16).u8(0).i32(1).i32(2).u8(2).u8s({8, 2, 0xFF}).string(23, "s");
  s.end();
  Graph g = MustDecode(s.bytes());

  const ArrayObject* single = g.FindArray(10);
  EXPECT_EQ(single->shape, BinaryArrayType::Single);
  EXPECT_EQ(single->itemType.className, "Ns.Foo");
  EXPECT_THAT(single->items, ElementsAre(Value(Ref{20}), Value(Null{}), Value(Null{})));
  EXPECT_EQ(*g.Member(*g.FindObject(20), "n"), Value(std::int32_t{42}));

  const ArrayObject* jagged = g.FindArray(11);
  EXPECT_EQ(jagged->shape, BinaryArrayType::Jagged);
  EXPECT_EQ(jagged->itemType.type, BinaryType::PrimitiveArray);
  EXPECT_THAT(jagged->items, ElementsAre(Value(Ref{21}), Value(Null{})));

  const ArrayObject* rect = g.FindArray(12);
  // The items stay in one flat list, so the lengths are needed to find a cell: [1,0] is at 1 * 3 +
  // 0 = 3.
  EXPECT_THAT(rect->lengths, ElementsAre(2, 3));
  EXPECT_THAT(rect->items,
              ElementsAre(Value(0), Value(1), Value(2), Value(10), Value(11), Value(12)));

  const ArrayObject* offset = g.FindArray(13);
  // A lower bound is only recorded. It neither shifts the items nor adds empty slots, so the first
  // string is still items[0].
  EXPECT_THAT(offset->lowerBounds, ElementsAre(1));
  EXPECT_THAT(offset->items, ElementsAre(Value(Ref{22}), Value(Null{})));

  const ArrayObject* jaggedOffset = g.FindArray(14);
  EXPECT_EQ(jaggedOffset->shape, BinaryArrayType::JaggedOffset);
  EXPECT_THAT(jaggedOffset->lowerBounds, ElementsAre(5));
  EXPECT_THAT(jaggedOffset->items, ElementsAre(Value(Null{})));

  const ArrayObject* rectOffset = g.FindArray(15);
  EXPECT_THAT(rectOffset->lowerBounds, ElementsAre(1, 1));
  EXPECT_THAT(rectOffset->items, ElementsAre(Value(1.5), Value(2.0)));

  const ArrayObject* boxed = g.FindArray(16);
  EXPECT_EQ(boxed->itemType.type, BinaryType::Object);
  EXPECT_THAT(boxed->items, ElementsAre(Value(std::uint8_t{0xFF}), Value(Ref{23})));
}

TEST(NrbfReader, EveryPrimitiveTypeTypedAndRaw) {
  struct Case {
    std::uint8_t type;
    std::vector<std::uint8_t> raw;
    Value expected;
  };
  // Most rows use values whose sign, width or byte order would show if misread. Char bytes are
  // UTF-8, and E4 BD A0 is U+4F60. A Decimal is text with a length prefix. In the DateTime, the
  // top two bits of the last byte, 0x40, give kind 1 and the other 62 bits give 7 ticks.
  const std::vector<Case> cases = {
      {1, {1}, true},
      {2, {200}, std::uint8_t{200}},
      {3, {0xE4, 0xBD, 0xA0}, Char{0x4F60}},
      {5, {4, '-', '1', '.', '5'}, Decimal{"-1.5"}},
      {6, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, -1.0},
      {7, {0xFE, 0xFF}, std::int16_t{-2}},
      {8, {0xFD, 0xFF, 0xFF, 0xFF}, std::int32_t{-3}},
      {9, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::int64_t{-4}},
      {10, {0xFB}, std::int8_t{-5}},
      {11, {0, 0, 0xC0, 0x3F}, 1.5f},
      {12, {0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, TimeSpan{-6}},
      {13, {7, 0, 0, 0, 0, 0, 0, 0x40}, DateTime{7, 1}},
      {14, {0xFF, 0xFF}, std::uint16_t{65535}},
      {15, {0xFF, 0xFF, 0xFF, 0xFF}, std::uint32_t{4294967295u}},
      {16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::uint64_t{~0ull}},
  };
  for (const Case& c : cases) {
    // The cast makes the trace print a number; a plain uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.type));
    // As a typed class member (raw), as MemberPrimitiveTyped, and in a primitive array.
    Stream s;
    // The first member is declared as a primitive of the type under test, the second as Object.
    // Only the primitive has an extra type byte, which is why c.type appears once.
    s.header(1).u8(4).classInfo(1, "System.Box", {"raw", "typed"}).u8s({0, 2, c.type});
    for (auto b : c.raw) s.u8(b);
    // An Object member needs the record type 8 and the primitive type before the same bytes.
    s.u8s({8, c.type});
    for (auto b : c.raw) s.u8(b);
    s.u8(15).i32(2).i32(1).u8(c.type);
    for (auto b : c.raw) s.u8(b);
    s.end();
    Graph g = MustDecode(s.bytes());
    ASSERT_NE(g.FindObject(1), nullptr);
    EXPECT_EQ(*g.Member(*g.FindObject(1), "raw"), c.expected);
    EXPECT_EQ(*g.Member(*g.FindObject(1), "typed"), c.expected);
    // The mapping from value back to type must give the number the stream used, so two types
    // cannot share one C++ alternative.
    EXPECT_EQ(PrimitiveTypeOf(c.expected), static_cast<PrimitiveType>(c.type));
    ASSERT_NE(g.FindArray(2), nullptr);
    EXPECT_THAT(g.FindArray(2)->items, ElementsAre(c.expected));
  }
}

TEST(NrbfReader, NullRunsInMemberListsCountAsThatManyMembers) {
  Stream s;
  // One record of two nulls fills a and b, and the boxed 1 lands in c. Counting the run as a
  // single member would leave the list one short.
  s.header(1).u8(2).classInfo(1, "System.Three", {"a", "b", "c"}).u8s({13, 2}).u8s({8, 8}).i32(1);
  s.end();
  Graph g = MustDecode(s.bytes());
  EXPECT_THAT(g.FindObject(1)->members,
              ElementsAre(Value(Null{}), Value(Null{}), Value(std::int32_t{1})));
}

// A run with a one-byte count may be 0 and then fills nothing, before, between or after real
// values. The form with a four-byte count is different: the malformed cases below refuse 0 there.
TEST(NrbfReader, AShortNullRunOfZeroStandsForNoItemsOrMembers) {
  Stream members;
  members.header(1).u8(2).classInfo(1, "System.Two", {"a", "b"}).u8s({13, 0});
  members.u8s({8, 8}).i32(1).u8s({13, 0}).u8s({8, 8}).i32(2).end();
  Graph g = MustDecode(members.bytes());
  EXPECT_THAT(g.FindObject(1)->members,
              ElementsAre(Value(std::int32_t{1}), Value(std::int32_t{2})));

  Stream items;
  items.header(1).u8(16).i32(1).i32(2).u8s({13, 0}).null().u8s({13, 0}).string(2, "x").end();
  Graph a = MustDecode(items.bytes());
  EXPECT_THAT(a.FindArray(1)->items, ElementsAre(Value(Null{}), Value(Ref{2})));
}

TEST(NrbfReader, SelfReferenceIsKeptAsACycle) {
  Stream s;
  // Both items hold the id of the array itself. Since items are ids and not nested values, the
  // reader has nothing to descend into.
  s.header(1).u8(16).i32(1).i32(2).ref(1).ref(1).end();
  Graph g = MustDecode(s.bytes());
  EXPECT_THAT(g.FindArray(1)->items, ElementsAre(Value(Ref{1}), Value(Ref{1})));
}

TEST(NrbfReader, TrailingBytesAfterMessageEndAreIgnored) {
  Stream s;
  // Decoding ends at the end record, so the two extra bytes are not taken for an unknown record
  // type.
  s.header(1).string(1, "x").end().u8s({0xDE, 0xAD});
  EXPECT_TRUE(Decode(s.bytes()).ok());
}

// One broken stream, with the exact offset the error must carry and a piece of text its reason
// must contain.
struct Malformed {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t offset;
  const char* reason;
};

// Takes the builder that ends a chain of calls and returns its bytes by value, so a table row does
// not depend on the temporary.
std::vector<std::uint8_t> Bytes(Stream s) {
  return s.bytes();
}

// The offsets follow from the record layout. The header takes 17 bytes, a type byte and four
// 32-bit numbers, so the first record starts at 17 and its object id at 18. An error about one
// field points at that field, while one about a whole array or reference points at the start of
// its record.
std::vector<Malformed> MalformedCases() {
  std::vector<Malformed> c;
  c.push_back({"empty", {}, 0, "truncated record type"});
  c.push_back({"no header", Bytes(Stream().string(1, "x").end()), 0, "SerializationHeader"});
  // The major version follows the type byte and two 32-bit ids, at 1 + 4 + 4 = 9.
  c.push_back({"version 2.0", Bytes(Stream().u8(0).i32(1).i32(-1).i32(2).i32(0).end()), 9,
               "unsupported format version 2.0"});
  c.push_back({"unknown record 19", Bytes(Stream().header().u8(19)), 17, "unknown record type 19"});
  c.push_back(
      {"unknown record 200", Bytes(Stream().header().u8(200)), 17, "unknown record type 200"});
  c.push_back({"typed primitive at top", Bytes(Stream().header().u8s({8, 8}).i32(1).end()), 17,
               "cannot stand at the top level"});
  c.push_back(
      {"second header", Bytes(Stream().header().header()), 17, "cannot stand at the top level"});
  // The string record takes 7 bytes, so the stream ends at 24, where the next record type was
  // expected.
  c.push_back(
      {"no MessageEnd", Bytes(Stream().header().string(1, "x")), 24, "truncated record type"});
  // Whether the root exists is known only at the end, yet the error points back at the root id in
  // the header.
  c.push_back({"root missing", Bytes(Stream().header(5).string(1, "x").end()), 1,
               "root object 5 is not in the stream"});
  // These five bytes encode 2147483647, the largest length a signed 32-bit number can hold. The
  // prefix is well formed, and only the missing text makes it fail.
  c.push_back({"huge string length",
               Bytes(Stream().header().u8(6).i32(1).u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x07})), 22,
               "runs past the end"});
  // An 8 in the fifth byte sets bit 31, so the prefix itself is refused before the remaining size
  // matters.
  c.push_back({"length prefix too long",
               Bytes(Stream().header().u8(6).i32(1).u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x08})), 22,
               "malformed length"});
  c.push_back({"member count huge", Bytes(Stream().header().u8(2).i32(1).str("C").i32(0x7FFFFFFF)),
               24, "member count 2147483647 exceeds"});
  c.push_back({"member count negative", Bytes(Stream().header().u8(2).i32(1).str("C").i32(-1)), 24,
               "negative member count"});
  c.push_back({"primitive array huge", Bytes(Stream().header().u8(15).i32(1).i32(0x7FFFFFFF).u8(8)),
               17, "array of 2147483647 Int32 items runs past the end"});
  c.push_back({"object array huge", Bytes(Stream().header().u8(16).i32(1).i32(0x7FFFFFFF)), 17,
               "array of 2147483647 items runs past the end"});
  c.push_back({"array length negative", Bytes(Stream().header().u8(17).i32(1).i32(-2)), 22,
               "negative array length"});
  c.push_back(
      {"rank 0", Bytes(Stream().header().u8(7).i32(1).u8(2).i32(0)), 23, "rank 0 is out of range"});
  c.push_back({"single of rank 2", Bytes(Stream().header().u8(7).i32(1).u8(0).i32(2)), 23,
               "must have rank 1"});
  // The product is 2^32, which would wrap to 0 in 32 bits. The error points at the second length,
  // at 31, where the product first gets too large.
  c.push_back({"lengths overflow",
               Bytes(Stream().header().u8(7).i32(1).u8(2).i32(2).i32(65536).i32(65536)), 31,
               "more than 2147483647 items"});
  c.push_back({"null-run array beyond budget",
               Bytes(Stream().header().u8(7).i32(1).u8(0).i32(1).i32(0x7FFFFFF).u8(2).u8(14).i32(
                   0x7FFFFFF)),
               17, "runs past the end"});
  // The runs add up to 1048580, exactly the length of the array, so neither overruns it. The first
  // passes and the second, at 31, is refused, because the limit counts the nulls of both runs
  // together.
  c.push_back(
      {"null runs beyond budget",
       Bytes(Stream().header().u8(16).i32(1).i32(1048580).u8(14).i32(600000).u8(14).i32(448580)),
       31, "null runs stand for more items than the limit allows"});
  // The first array of 700000 nulls is accepted and the second, equally long, is not: the
  // allowance is shared by the whole stream and not granted per array.
  c.push_back({"null-run arrays beyond budget",
               Bytes(Stream()
                         .header()
                         .u8(16)
                         .i32(1)
                         .i32(2)
                         .ref(2)
                         .ref(3)
                         .u8(7)
                         .i32(2)
                         .u8(0)
                         .i32(1)
                         .i32(700000)
                         .u8(2)
                         .u8(14)
                         .i32(700000)
                         .u8(7)
                         .i32(3)
                         .u8(0)
                         .i32(1)
                         .i32(700000)
                         .u8(2)
                         .u8(14)
                         .i32(700000)
                         .end()),
               56, "array of 700000 items runs past the end"});
  c.push_back({"unknown array type", Bytes(Stream().header().u8(7).i32(1).u8(6)), 22,
               "unknown BinaryArray type 6"});
  c.push_back({"unknown binary type", Bytes(Stream().header().u8(4).classInfo(1, "C", {"a"}).u8(8)),
               30, "unknown binary type 8"});
  c.push_back({"unknown primitive", Bytes(Stream().header().u8(15).i32(1).i32(1).u8(4)), 26,
               "unknown primitive type 4"});
  // The record type 8 is at 26 and acceptable; the error is about the primitive type after it, at
  // 27. Strings have a record of their own and cannot be boxed this way.
  c.push_back({"string primitive typed", Bytes(Stream().header().u8(16).i32(1).i32(1).u8s({8, 18})),
               27, "String is not allowed"});
  c.push_back({"malformed decimal",
               Bytes(Stream().header().u8(15).i32(1).i32(1).u8(5).str("1.2.3").end()), 27,
               "malformed Decimal \"1.2.3\""});
  // The bad text is quoted short and escaped, never copied whole into the message.
  c.push_back({"malformed decimal of control bytes",
               Bytes(Stream()
                         .header()
                         .u8(15)
                         .i32(1)
                         .i32(1)
                         .u8(5)
                         .str(std::string("\x1b[2J\"") + std::string(100, '7'))
                         .end()),
               27, "malformed Decimal \"\\x1b[2J\\x2277777777777\"..."});
  // C3 announces a two-byte character, but 28 is not a continuation byte.
  c.push_back({"invalid UTF-8 char",
               Bytes(Stream().header().u8(15).i32(1).i32(1).u8(3).u8s({0xC3, 0x28}).end()), 27,
               "invalid UTF-8"});
  // C0 80 would decode to 0, which has a one-byte form, and UTF-8 allows only the shortest
  // encoding.
  c.push_back({"overlong UTF-8 char",
               Bytes(Stream().header().u8(15).i32(1).i32(1).u8(3).u8s({0xC0, 0x80}).end()), 27,
               "invalid UTF-8"});
  // Two strings of 7 bytes follow the array head, which ends at 26. The reader still wants a third
  // item at 40 and meets the end record there.
  c.push_back({"too few string items",
               Bytes(Stream().header().u8(17).i32(1).i32(3).string(2, "a").string(3, "b").end()),
               40, "record 11 (MessageEnd) cannot stand as a value"});
  c.push_back({"primitive in string array",
               Bytes(Stream().header().u8(17).i32(1).i32(1).u8s({8, 8}).i32(1).end()), 26,
               "cannot be an item of a string array"});
  c.push_back({"null run overruns array",
               Bytes(Stream().header().u8(16).i32(1).i32(3).u8s({13, 4}).end()), 26,
               "null run of 4 overruns the 3 items left"});
  c.push_back({"null run overruns members",
               Bytes(Stream().header().u8(2).classInfo(1, "C", {"a", "b"}).u8s({13, 3}).end()), 32,
               "null run of 3 overruns the 2 members left"});
  // With a count of 0 this record would stand for no item at all, so the four-byte form insists on
  // a positive count.
  c.push_back({"null multiple zero", Bytes(Stream().header().u8(16).i32(1).i32(1).u8(14).i32(0)),
               26, "count 0 is not positive"});
  // A reference may point ahead, so this can be judged only after the whole stream has been read.
  // The error still gives the position of the reference, 26, not the end of the stream.
  c.push_back({"unresolved reference", Bytes(Stream().header().u8(16).i32(1).i32(1).ref(9).end()),
               26, "reference to object 9, which the stream never defines"});
  c.push_back({"duplicate object id", Bytes(Stream().header().string(1, "a").string(1, "b").end()),
               24, "duplicate object id 1"});
  c.push_back({"duplicate library id", Bytes(Stream().header().lib(2, "A").lib(2, "B")), 24,
               "duplicate library id 2"});
  c.push_back({"object id zero", Bytes(Stream().header().string(0, "a").end()), 18, "object id 0"});
  c.push_back({"ClassWithId unknown metadata", Bytes(Stream().header().u8(1).i32(1).i32(7).end()),
               22, "refers to metadata 7"});
  // Class 4 does exist, but later. Unlike an object reference, a metadata id cannot wait, because
  // without the class the reader would not know how many members to read next.
  c.push_back({"ClassWithId forward metadata",
               Bytes(Stream()
                         .header()
                         .u8(16)
                         .i32(1)
                         .i32(2)
                         .u8(1)
                         .i32(3)
                         .i32(4)
                         .u8(2)
                         .classInfo(4, "C", {})
                         .end()),
               31, "refers to metadata 4"});
  // Libraries have to be declared before the class that names them; the error points at the
  // library id after the empty member list.
  c.push_back({"library not declared",
               Bytes(Stream().header().u8(3).classInfo(1, "C", {}).i32(2).end()), 28,
               "library 2 is used before it is declared"});
  c.push_back({"member value MessageEnd",
               Bytes(Stream().header().u8(2).classInfo(1, "C", {"a"}).end()), 30,
               "cannot stand as a value"});
  c.push_back({"header inside members",
               Bytes(Stream().header().u8(2).classInfo(1, "C", {"a"}).u8(0)), 30,
               "record 0 (SerializationHeader) cannot stand as a value"});
  // Each call takes 11 bytes: the type, the flags and two strings that each have a type byte of
  // their own. The second call therefore starts at 17 + 11 = 28.
  c.push_back({"second method call",
               Bytes(Stream()
                         .header(0)
                         .u8(21)
                         .i32(0x10)
                         .u8(18)
                         .str("m")
                         .u8(18)
                         .str("t")
                         .u8(21)
                         .i32(0x10)
                         .u8(18)
                         .str("m")
                         .u8(18)
                         .str("t")
                         .end()),
               28, "a second method call"});
  Stream deep;
  deep.header(1);
  // Each record is the only member of the one before it. A record takes 17 bytes: 1 for the type,
  // 4 for the id, 2 for "S", 4 for the count and 6 for "inner".
  for (int i = 0; i < 150; ++i) deep.u8(2).classInfo(-(i + 1), "S", {"inner"});
  // A hundred levels are accepted, so the error is at the 101st record, 17 bytes of header plus
  // 100 records of 17, which is 1717. The stream needs no end record because reading stops there.
  c.push_back({"nesting too deep", deep.bytes(), 17 + 100 * 17, "records nest deeper than 100"});
  return c;
}

TEST(NrbfReader, MalformedStreamsFailWithOffsetAndReason) {
  for (const Malformed& m : MalformedCases()) {
    SCOPED_TRACE(m.name);
    auto r = Decode(m.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().reason, HasSubstr(m.reason));
    // The reason is printed along with a wrong offset, since the two together show which check
    // fired.
    EXPECT_EQ(r.error().offset, m.offset) << r.error().reason;
  }
}

// Cuts valid streams at each length below the full one. This works only while the end record is
// the last byte: with bytes after it, some prefix would still be complete and decode.
TEST(NrbfReader, EveryPrefixOfAValidStreamFailsCleanly) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const char* name : {"project-started.bin", "method-call-example.bin", "string-nihao.bin",
                           "char-maxvalue.bin", "equality-comparer.bin"}) {
    streams.push_back(ReadSample(name));
  }
  Stream s;
  // Packs more record kinds into one stream. The four slots are a run of two nulls, a reference
  // ahead to array 3 and an inline struct with a Decimal, so cuts fall inside runs, references,
  // metadata and text.
  s.header(1).lib(2, "L").u8(16).i32(1).i32(4).u8s({13, 2}).ref(3).u8(5).classInfo(-4, "S", {"d"});
  s.u8s({0, 5}).i32(2).str("1.25");
  // A 1 by 1 array with lower bounds and one three-byte Char, so that a cut can also split a
  // character.
  s.u8(7).i32(3).u8(5).i32(2).i32(1).i32(1).i32(0).i32(0).u8s({0, 3, 0xE4, 0xBD, 0xA0}).end();
  streams.push_back(s.bytes());
  Manifest m;
  m.dirs = {"d"};
  m.assets = {{"a", 0, 0}, {"b", 0, 0}};
  m.bundles = {{"x.kiln3d", 1, {0}, 9, "h"}};
  streams.push_back(WriteManifest(m));
  for (const auto& full : streams) {
    // If the whole stream did not decode, failing prefixes would prove nothing.
    ASSERT_TRUE(Decode(full).ok());
    for (std::size_t n = 0; n < full.size(); ++n) {
      std::vector<std::uint8_t> prefix(full.begin(), full.begin() + n);
      auto r = Decode(prefix);
      ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes";
      // The offset may equal n, when the next record was due exactly where the bytes stop, but it
      // must not lie beyond them.
      EXPECT_LE(r.error().offset, n);
    }
  }
}

}  // namespace
}  // namespace hearth::nrbf
