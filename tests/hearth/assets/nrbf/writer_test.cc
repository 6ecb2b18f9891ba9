#include "hearth/assets/nrbf/writer.h"

#include <gtest/gtest.h>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/stream_builder.h"

namespace hearth::nrbf {
namespace {

using testing::Stream;

Manifest SmallManifest() {
  Manifest m;
  m.activeVariants = {"hd"};
  m.dirs = {"ui", "ui/icons"};
  m.assets = {{"a.png", 0, 0}, {"b.png", 1, 1}, {"a.png", 1, 1}};
  m.bundles = {{"ui.kiln3d", 1, {}, 100, "h0"}, {"icons.kiln3d", 2, {0}, 200, "h0"}};
  return m;
}

// The stream the platform's formatter writes for SmallManifest, laid out record by record:
// root 1 and library 2, then the four arrays the root refers to (3-6), the records they refer
// to in queue order (AssetRef 10-12, BundleRef 13-14), and last the deps arrays queued by the
// BundleRefs. Strings take ids as they are met; a repeated string is a reference.
std::vector<std::uint8_t> SmallManifestAsFormatterWritesIt() {
  const char* lib = "Assembly-Ludo, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
  Stream s;
  s.header(1).lib(2, lib);
  s.u8(5).classInfo(1, "resfw.Manifest", {"activeVariants", "dirs", "assets", "bundles"});
  s.u8s({6, 6, 4, 4}).str("resfw.AssetRef[]").i32(2).str("resfw.BundleRef[]").i32(2).i32(2);
  s.ref(3).ref(4).ref(5).ref(6);
  s.u8(17).i32(3).i32(1).string(7, "hd");
  s.u8(17).i32(4).i32(2).string(8, "ui").string(9, "ui/icons");
  s.u8(7).i32(5).u8(0).i32(1).i32(3).u8(4).str("resfw.AssetRef").i32(2);
  s.ref(10).ref(11).ref(12);
  s.u8(7).i32(6).u8(0).i32(1).i32(2).u8(4).str("resfw.BundleRef").i32(2);
  s.ref(13).ref(14);
  s.u8(5).classInfo(10, "resfw.AssetRef", {"name", "bundle", "dir"}).u8s({1, 0, 0, 8, 8}).i32(2);
  s.string(15, "a.png").i32(0).i32(0);
  s.u8(1).i32(11).i32(10).string(16, "b.png").i32(1).i32(1);
  s.u8(1).i32(12).i32(10).ref(15).i32(1).i32(1);
  s.u8(5).classInfo(13, "resfw.BundleRef", {"name", "id", "deps", "len", "hash"});
  s.u8s({1, 0, 7, 0, 1, 8, 8, 9}).i32(2);
  s.string(17, "ui.kiln3d").i32(1).ref(18).i64(100).string(19, "h0");
  s.u8(1).i32(14).i32(13).string(20, "icons.kiln3d").i32(2).ref(21).i64(200).ref(19);
  s.u8(15).i32(18).i32(0).u8(8);
  s.u8(15).i32(21).i32(1).u8(8).i32(0);
  s.end();
  return s.bytes();
}

TEST(NrbfWriter, SmallManifestMatchesTheFormatterByteForByte) {
  EXPECT_EQ(WriteManifest(SmallManifest()), SmallManifestAsFormatterWritesIt());
}

TEST(NrbfWriter, RoundTrips) {
  Manifest big;
  big.activeVariants = {"hd", "", "sd"};
  for (int d = 0; d < 40; ++d) big.dirs.push_back("dir" + std::to_string(d));
  for (int i = 0; i < 3000; ++i) {
    big.assets.push_back({"asset" + std::to_string(i % 700) + ".prefab", i % 300, i % 40});
  }
  for (int b = 0; b < 300; ++b) {
    BundleRef r{"b" + std::to_string(b) + ".kiln3d", b, {}, std::int64_t{1} << (b % 63), ""};
    for (int k = 0; k < b % 5; ++k) r.deps.push_back((b + k * 7) % 300);
    big.bundles.push_back(r);
  }
  big.bundles[7].hash = std::string(300, 'h');           // two-byte length prefix
  big.assets[5].name = "\xE4\xBD\xA0\xE5\xA5\xBD/\xFF";  // kept byte for byte
  for (const Manifest& m : {Manifest{}, SmallManifest(), big}) {
    auto back = UBinder::Decode(WriteManifest(m, "Some.Other.Lib"));
    ASSERT_TRUE(back.ok()) << back.error().ToString();
    EXPECT_EQ(*back, m);
  }
}

TEST(NrbfWriter, RepeatedStringsAreWrittenOnce) {
  Manifest m;
  m.dirs = {"same", "same", "same"};
  auto graph = Decode(WriteManifest(m));
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ(graph->strings.size(), 1u);
}

}  // namespace
}  // namespace hearth::nrbf
