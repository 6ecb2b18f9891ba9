#include "hearth/assets/nrbf/manifest_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/stream_builder.h"
#include "hearth/assets/nrbf/writer.h"

namespace hearth {
namespace {

using nrbf::testing::ReadSample;
using nrbf::testing::Stream;
using Bytes = std::vector<std::uint8_t>;

// Both paths must agree: what the direct path decodes, the graph path decodes to the same
// records, and Decode (direct, else graph) answers exactly what the graph path answers.
struct Agreement {
  bool graphAccepts = false;
  bool directHandled = false;
};

Agreement ExpectSameAsGraphPath(const Bytes& bytes) {
  auto graph = UBinder::Decode(bytes);
  auto direct = ManifestDecoder::DecodeDirect(bytes);
  if (direct) {
    EXPECT_TRUE(graph.ok()) << "direct accepted what the graph path refuses: "
                            << graph.error().ToString();
    if (graph.ok()) {
      EXPECT_EQ(*direct, *graph);
    }
  }
  auto decoded = ManifestDecoder::Decode(bytes);
  EXPECT_EQ(decoded.ok(), graph.ok());
  if (decoded.ok() && graph.ok()) {
    EXPECT_EQ(*decoded, *graph);
  } else if (!decoded.ok() && !graph.ok()) {
    EXPECT_EQ(decoded.error().offset, graph.error().offset);
    EXPECT_EQ(decoded.error().reason, graph.error().reason);
  }
  return {graph.ok(), direct.has_value()};
}

// A manifest as another writer might lay it out: untyped and typed class records, members in
// other orders plus unknown ones (one an inline struct of a foreign class holding a forward
// reference), boxed values,
// libraries between records, a null run and a null array, string-typed items in an object
// array, BinaryArray with lower bounds and a rank-1 rectangular one, an inline AssetRef with
// a negative id and a ClassWithId reusing its metadata, a record shared by two items, and
// strings reached backward and forward.
Bytes MixedManifest() {
  Stream s;
  s.header(1).lib(2, "Lib");
  s.u8(3).classInfo(1, "resfw.Manifest", {"bundles", "extra", "assets", "dirs", "activeVariants"});
  s.i32(2).ref(10);
  s.u8(4).classInfo(-3, "Other.Thing", {"a", "b", "c"}).u8s({0, 1, 2}).u8(8).i32(7);
  s.string(4, "ignored").ref(13);
  s.ref(5).ref(6).null();
  s.u8(16).i32(6).i32(5).string(7, "Assets/UI").u8s({13, 2}).lib(8, "Late").ref(7).ref(20);
  s.u8(7).i32(5).u8(3).i32(1).i32(4).i32(1).u8(4).str("resfw.AssetRef").i32(2);
  s.ref(30);
  s.u8(5).classInfo(-31, "resfw.AssetRef", {"dir", "bundle", "name"}).u8s({0, 0, 1}).u8s({8, 8});
  s.i32(2).i32(4).i32(1).string(32, "b.prefab");
  s.ref(30);
  s.u8(1).i32(-33).i32(-31).i32(0).i32(0).ref(20);
  s.u8(7).i32(10).u8(2).i32(1).i32(2).u8(4).str("resfw.BundleRef").i32(2).ref(11).null();
  s.u8(3).classInfo(30, "resfw.AssetRef", {"name", "bundle", "dir", "junk"}).i32(8);
  s.ref(7).u8s({8, 7, 1, 0}).u8s({8, 2, 0}).u8s({8, 6}).i64(0);
  s.u8(2).classInfo(11, "resfw.BundleRef", {"hash", "deps", "len", "name", "id"});
  s.null().ref(12).u8s({8, 9}).i64(123456789012).string(13, "ui.kiln3d").u8s({8, 15}).i32(1);
  s.u8(7).i32(12).u8(0).i32(1).i32(2).u8(0).u8(7).u8s({1, 0, 0, 0});
  s.string(20, "late.txt");
  s.end();
  return s.bytes();
}

Manifest RandomManifest(std::uint32_t seed, int assets, int bundles) {
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  Manifest m;
  m.activeVariants = {"hd"};
  for (int d = 0; d < 3; ++d) m.dirs.push_back("Assets/Dir" + std::to_string(d));
  for (int b = 0; b < bundles; ++b) {
    BundleRef r{"bundle_" + std::to_string(b) + ".kiln3d", b, {}, next() * 977ll, ""};
    for (std::uint32_t k = next() % 3; k > 0; --k) r.deps.push_back(next() % bundles);
    if (next() % 2) r.hash = std::to_string(next());
    m.bundles.push_back(std::move(r));
  }
  for (int a = 0; a < assets; ++a) {
    // Repeated names and hashes come out as MemberReferences to the first instance.
    m.assets.push_back({"asset_" + std::to_string(next() % 7) + ".prefab",
                        static_cast<std::int32_t>(next() % bundles),
                        static_cast<std::int32_t>(next() % 3)});
  }
  return m;
}

TEST(ManifestDecoder, DecodesTheWritersManifestsDirectly) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Manifest m = RandomManifest(seed, 50, 12);
    auto direct = ManifestDecoder::DecodeDirect(nrbf::WriteManifest(m, "Some.Lib"));
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, m);
  }
  auto empty = ManifestDecoder::DecodeDirect(nrbf::WriteManifest(Manifest{}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Manifest{});
}

TEST(ManifestDecoder, DecodesEveryManifestFeatureDirectly) {
  const Bytes bytes = MixedManifest();
  auto direct = ManifestDecoder::DecodeDirect(bytes);
  ASSERT_TRUE(direct.has_value());
  Manifest want;
  want.dirs = {"Assets/UI", "", "", "Assets/UI", "late.txt"};
  want.assets = {{"Assets/UI", 1, 0}, {"b.prefab", 1, 4}, {"Assets/UI", 1, 0}, {"late.txt", 0, 0}};
  want.bundles = {{"ui.kiln3d", 1, {1, 0}, 123456789012, ""}, {}};
  EXPECT_EQ(*direct, want);
  EXPECT_TRUE(ExpectSameAsGraphPath(bytes).directHandled);
}

TEST(ManifestDecoder, HandsWhatItDoesNotFollowToTheGraphPath) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Stream repeated;
  repeated.header(1).u8(2).classInfo(1, "resfw.Manifest", {"dirs", "dirs"}).null().null().end();
  const std::vector<Case> cases = {
      {"a member named twice", repeated.bytes()},
      {"project-started.bin", ReadSample("project-started.bin")},
      {"method-call-example.bin", ReadSample("method-call-example.bin")},
      {"string-nihao.bin", ReadSample("string-nihao.bin")},
      {"char-maxvalue.bin", ReadSample("char-maxvalue.bin")},
      {"equality-comparer.bin", ReadSample("equality-comparer.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_FALSE(ExpectSameAsGraphPath(c.bytes).directHandled);
  }
  // The repeated member binds on the graph path (the last one wins); the samples are not
  // manifests, and fail there with the binder's or the reader's own error.
  auto m = ManifestDecoder::Decode(cases[0].bytes);
  ASSERT_TRUE(m.ok()) << m.error().ToString();
  EXPECT_EQ(*m, Manifest{});
  auto sample = ManifestDecoder::Decode(cases[1].bytes);
  ASSERT_FALSE(sample.ok());
  EXPECT_NE(sample.error().reason.find("not a resfw.Manifest"), std::string::npos);
}

// Every prefix and many one-byte changes of two manifests: both paths agree on every one, and
// the direct path handles itself every changed stream the graph path accepts.
TEST(ManifestDecoder, AgreesWithTheGraphPathOnDamagedStreams) {
  for (const Bytes& base : {MixedManifest(), nrbf::WriteManifest(RandomManifest(9, 3, 3))}) {
    int accepted = 0, direct = 0;
    auto check = [&](const Bytes& bytes) {
      const Agreement a = ExpectSameAsGraphPath(bytes);
      accepted += a.graphAccepts;
      direct += a.graphAccepts && a.directHandled;
    };
    for (std::size_t n = 0; n < base.size(); ++n) check(Bytes(base.begin(), base.begin() + n));
    for (std::size_t i = 0; i < base.size(); ++i) {
      for (std::uint8_t v : {0x00, 0x01, 0x0A, 0x0D, 0x7F, 0xFF}) {
        Bytes changed = base;
        changed[i] = static_cast<std::uint8_t>(v == 0x01 ? changed[i] ^ 0x01 : v);
        check(changed);
      }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_EQ(direct, accepted);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace hearth
