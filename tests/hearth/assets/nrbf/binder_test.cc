/*
 * Builds NRBF streams record by record and checks what UBinder::Decode makes of them: a manifest
 * bound by class and member name, or an error with an offset and a reason. The accepting test
 * compares the bound records with expected ones. The rejecting tests mostly start from
 * ManifestWith, which writes the head of a manifest and leaves the member values to the caller,
 * then look for part of the reason or for the exact offset.
 */
#include "hearth/assets/nrbf/binder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hearth/assets/nrbf/stream_builder.h"

namespace hearth {
namespace {

using nrbf::testing::Stream;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A manifest written the way a different writer might: untyped class records with boxed
// values, members in another order plus an unknown one, a foreign library, string and int
// arrays as generic arrays, null entries and a null run.
TEST(UBinder, BindsByClassAndMemberNameWhateverTheRecordKinds) {
  Stream s;
  s.header(1).lib(9, "Elsewhere, Version=9.9");
  // Record 3 gives member names without types, so each value must bring its own record, in the
  // order of the names: bundles is object 4, extra a boxed 5, dirs object 3 and assets object 5.
  s.u8(3).classInfo(1, "resfw.Manifest", {"bundles", "extra", "dirs", "assets"}).i32(9);
  s.ref(4).u8s({8, 8}).i32(5).ref(3).ref(5);
  // The library record between two items takes no slot and the null binds as an empty string, so
  // the three items give "ui", "", "ui".
  s.u8(16).i32(3).i32(3).string(6, "ui").null().lib(10, "Late").ref(6);
  s.u8(7).i32(4).u8(0).i32(1).i32(2).u8(2).ref(20).null();
  s.u8(16).i32(5).i32(4).ref(30).u8s({13, 2}).ref(31);
  s.u8(3).classInfo(20, "resfw.BundleRef", {"hash", "deps", "len", "name"}).i32(9);
  s.null().ref(21).u8s({8, 8}).i32(77).string(22, "x.kiln3d");
  s.u8(7).i32(21).u8(0).i32(1).i32(2).u8(0).u8(8).i32(1).i32(0);
  s.u8(3).classInfo(30, "resfw.AssetRef", {"dir", "name"}).i32(9).u8s({8, 16}).i64(2).ref(22);
  // Object 31 borrows the member names of object 30 but boxes dir as an Int16 where 30 used a
  // UInt64; the integer width is free as long as the value fits.
  s.u8(1).i32(31).i32(30).u8s({8, 7}).u8s({0, 0}).string(32, "z.txt");
  s.end();
  auto m = UBinder::Decode(s.bytes());
  ASSERT_TRUE(m.ok()) << m.error().ToString();
  EXPECT_TRUE(m->activeVariants.empty());
  EXPECT_THAT(m->dirs, ElementsAre("ui", "", "ui"));
  ASSERT_EQ(m->bundles.size(), 2u);
  // The record has no id member and a null hash, so these keep their defaults, 0 and "".
  EXPECT_EQ(m->bundles[0], (BundleRef{"x.kiln3d", 0, {1, 0}, 77, ""}));
  EXPECT_EQ(m->bundles[1], BundleRef{});
  ASSERT_EQ(m->assets.size(), 4u);
  EXPECT_EQ(m->assets[0], (AssetRef{"x.kiln3d", 0, 2}));
  EXPECT_EQ(m->assets[1], AssetRef{});
  EXPECT_EQ(m->assets[2], AssetRef{});
  EXPECT_EQ(m->assets[3], (AssetRef{"z.txt", 0, 0}));
}

struct BadCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* reason;
};

std::vector<std::uint8_t> Bytes(Stream s) {
  return s.bytes();
}

// Record 2 carries names only, no types and no library. The caller must append one value per name,
// then the objects those refer to, then the end record.
Stream ManifestWith(std::initializer_list<const char*> members) {
  Stream s;
  s.header(1).u8(2).classInfo(1, "resfw.Manifest", members);
  return s;
}

// Both cycles stop at a kind check instead of being followed: the root is the wrong class for an
// item, and the array is no class object. For the bundle index, a Double is refused even though it
// holds 0, and an Int64 is refused for its value, 2^40.
TEST(UBinder, RejectsWrongShapesAndCycles) {
  const std::vector<BadCase> cases = {
      {"root of another class",
       Bytes(Stream().header().u8(2).classInfo(1, "resfw.Other", {}).end()),
       "is a resfw.Other, not a resfw.Manifest"},
      {"root is a string", Bytes(Stream().header().string(1, "x").end()), "root is not a class"},
      {"dirs is a number", Bytes(ManifestWith({"dirs"}).u8s({8, 8}).i32(1).end()),
       "member dirs of resfw.Manifest is not a one-dimensional array"},
      {"dirs holds a number",
       Bytes(ManifestWith({"dirs"}).ref(2).u8(16).i32(2).i32(1).u8s({8, 8}).i32(1).end()),
       "member dirs of resfw.Manifest is not a string"},
      {"dirs is two-dimensional",
       Bytes(ManifestWith({"dirs"})
                 .ref(2)
                 .u8(7)
                 .i32(2)
                 .u8(2)
                 .i32(2)
                 .i32(1)
                 .i32(1)
                 .u8(1)
                 .null()
                 .end()),
       "not a one-dimensional array"},
      {"assets holds the root (cycle)",
       Bytes(ManifestWith({"assets"}).ref(2).u8(16).i32(2).i32(1).ref(1).end()),
       "object 1 is a resfw.Manifest, not a resfw.AssetRef"},
      {"assets holds itself (cycle)",
       Bytes(ManifestWith({"assets"}).ref(2).u8(16).i32(2).i32(1).ref(2).end()),
       "not an array of class objects"},
      {"bundle index not an integer",
       Bytes(ManifestWith({"assets"})
                 .ref(2)
                 .u8(16)
                 .i32(2)
                 .i32(1)
                 .u8(2)
                 .classInfo(3, "resfw.AssetRef", {"bundle"})
                 .u8s({8, 6})
                 .i64(0)
                 .end()),
       "member bundle of resfw.AssetRef is not an integer in range"},
      {"bundle index out of int32",
       Bytes(ManifestWith({"assets"})
                 .ref(2)
                 .u8(16)
                 .i32(2)
                 .i32(1)
                 .u8(2)
                 .classInfo(3, "resfw.AssetRef", {"bundle"})
                 .u8s({8, 9})
                 .i64(std::int64_t{1} << 40)
                 .end()),
       "not an integer in range"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = UBinder::Decode(c.bytes);
    ASSERT_FALSE(m.ok());
    EXPECT_THAT(m.error().reason, HasSubstr(c.reason));
  }
}

TEST(UBinder, ErrorsPointAtTheOffendingRecord) {
  Stream s = ManifestWith({"assets"});
  s.ref(2).u8(16).i32(2).i32(1).ref(3);
  // Taken before object 3 is written, so it is the offset of that record's type byte, 67. The
  // reference to it starts at 62, which tells the two positions apart.
  const std::size_t at = s.bytes().size();
  s.u8(2).classInfo(3, "resfw.BundleRef", {}).end();
  auto m = UBinder::Decode(s.bytes());
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().offset, at);
}

TEST(UBinder, DecodeErrorsPassThrough) {
  // The root id needs four bytes from offset 1 and only two are left, so the reader fails before
  // there is anything to bind.
  auto m = UBinder::Decode(std::vector<std::uint8_t>{0, 1, 0});
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().offset, 1u);
  EXPECT_THAT(m.error().reason, HasSubstr("truncated root id"));
}

}  // namespace
}  // namespace hearth
