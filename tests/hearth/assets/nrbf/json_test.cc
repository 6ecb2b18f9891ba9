/*
 * Checks the JSON text that InspectJson produces from NRBF bytes, which come from the manifest
 * writer, from sample files or from hand-built streams. Short outputs are compared as exact text,
 * which also pins the key order; larger ones are parsed with RapidJSON and probed by key. A
 * manifest gets a compact form of its own, other streams a generic tree in which repeated objects
 * turn into references.
 */
#include "hearth/assets/nrbf/json.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>

#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/stream_builder.h"
#include "hearth/assets/nrbf/writer.h"

namespace hearth::nrbf {
namespace {

using testing::ReadSample;
using testing::Stream;

// A failed decode is recorded as a non-fatal failure and gives an empty string, so the caller's
// own comparison or parse check fails too.
std::string Inspect(const std::vector<std::uint8_t>& bytes) {
  auto r = InspectJson(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().ToString());
  return r.ok() ? *r : "";
}

TEST(NrbfJson, ManifestFormHasTheFieldNamesInOrder) {
  Manifest m;
  m.activeVariants = {"hd"};
  m.dirs = {"ui"};
  m.assets = {{"a.png", 0, 0}};
  // The length is 2^32, one more than 32 bits can hold, so a narrowing anywhere on the way to the
  // JSON would show.
  m.bundles = {{"ui.kiln3d", 3, {1, 2}, 4294967296, "ff"}};
  EXPECT_EQ(
      Inspect(WriteManifest(m)),
      R"({"kind":"manifest","activeVariants":["hd"],"dirs":["ui"],)"
      R"("assets":[{"name":"a.png","bundle":0,"dir":0}],)"
      R"("bundles":[{"name":"ui.kiln3d","id":3,"deps":[1,2],"len":4294967296,"hash":"ff"}]})");
}

TEST(NrbfJson, GenericFormOfARealStream) {
  // The bytes EF BF BF are U+FFFF in UTF-8, a valid code point that must come through unchanged
  // and not as the replacement character.
  EXPECT_EQ(Inspect(ReadSample("char-maxvalue.bin")),
            R"({"kind":"nrbf","root":{"id":1,"class":"System.Char","library":null,)"
            "\"members\":{\"m_value\":{\"char\":\"\xEF\xBF\xBF\"}}}}");
  rapidjson::Document d;
  // Parse copies the strings into the document, so the temporary JSON text may go away at the end
  // of this statement.
  d.Parse(Inspect(ReadSample("project-started.bin")).c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_STREQ(d["kind"].GetString(), "nrbf");
  const auto& root = d["root"];
  EXPECT_STREQ(root["class"].GetString(), "Microsoft.Build.Framework.ProjectStartedEventArgs");
  EXPECT_STREQ(root["members"]["BuildEventArgs+senderName"].GetString(), "MSBuild");
  EXPECT_EQ(root["members"]["BuildEventArgs+timestamp"]["dateTime"].GetInt64(), 632908914292922113);
  EXPECT_EQ(root["members"]["BuildEventArgs+timestamp"]["kind"].GetInt(), 2);
  EXPECT_EQ(root["members"]["BuildEventArgs+threadId"].GetInt(), 11);

  d.Parse(Inspect(ReadSample("method-call-example.bin")).c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_STREQ(d["message"]["methodName"].GetString(), "SendAddress");
  EXPECT_STREQ(d["root"]["items"][0]["members"]["City"].GetString(), "Redmond");
}

TEST(NrbfJson, CyclesAndRepeatsBecomeRefsAndDeepChainsStayFinite) {
  Stream s;
  // Item 0 refers to the array still being written, so it can only be a $ref. Object 2 is written
  // out at its first use, item 1, and becomes a $ref at item 2.
  s.header(1).u8(16).i32(1).i32(3).ref(1).ref(2).ref(2);
  // The eight bytes are a little-endian double infinity, which JSON numbers cannot express; hence
  // the string "Infinity".
  s.u8(15).i32(2).i32(1).u8(6).u8s({0, 0, 0, 0, 0, 0, 0xF0, 0x7F}).end();
  EXPECT_EQ(Inspect(s.bytes()),
            R"({"kind":"nrbf","root":{"id":1,"array":"ArraySingleObject","shape":"Single",)"
            R"("itemType":"Object","lengths":[3],"items":[{"$ref":1},)"
            R"({"id":2,"array":"ArraySinglePrimitive","shape":"Single","itemType":"Double",)"
            R"("lengths":[1],"items":["Infinity"]},{"$ref":2}]}})");

  // A chain of 500 objects, each referring to the next.
  Stream chain;
  chain.header(1);
  for (int i = 1; i <= 500; ++i) {
    chain.u8(2).classInfo(i, "System.Node", {"next"});
    i < 500 ? chain.ref(i + 1) : chain.null();
  }
  chain.end();
  rapidjson::Document d;
  d.Parse(Inspect(chain.bytes()).c_str());
  ASSERT_FALSE(d.HasParseError());
  ASSERT_TRUE(d.HasMember("objects"));
  int seen = 0;
  // Counts an object and follows its next member. Null and $ref values have no class key, so the
  // walk stops there. It is a std::function because the lambda has to call itself.
  std::function<void(const rapidjson::Value&)> count = [&](const rapidjson::Value& v) {
    if (v.IsObject() && v.HasMember("class")) {
      ++seen;
      count(v["members"]["next"]);
    }
  };
  // The nested part under root and the remainder under objects must add up to 500; a lost or
  // doubled object would change the sum.
  count(d["root"]);
  for (const auto& o : d["objects"].GetArray()) count(o);
  EXPECT_EQ(seen, 500);
}

// A lookup in RapidJSON finds the first matching key, so a repeated "x" would hide the value 3.
// The second one is therefore expected as "x#2".
TEST(NrbfJson, AMemberNamedTwiceIsShownWithoutARepeatedKey) {
  Stream s;
  s.header(1).u8(2).classInfo(1, "System.Pair", {"x", "y", "x"});
  s.u8s({8, 8}).i32(1).u8s({8, 8}).i32(2).u8s({8, 8}).i32(3).end();
  const std::string json = Inspect(s.bytes());
  rapidjson::Document d;
  ASSERT_FALSE(d.Parse(json.c_str()).HasParseError()) << json;
  const auto& members = d["root"]["members"];
  EXPECT_EQ(members.MemberCount(), 3u) << json;
  EXPECT_EQ(members["x"].GetInt(), 1) << json;
  EXPECT_EQ(members["y"].GetInt(), 2) << json;
  EXPECT_EQ(members["x#2"].GetInt(), 3) << json;
}

TEST(NrbfJson, InvalidUtf8IsReplaced) {
  Stream s;
  // The literal is split because "\xFFb" would be read as one longer hex escape. The lone FF byte
  // should come out as EF BF BD, which is U+FFFD.
  s.header(1)
      .string(1,
              "a\xFF"
              "b")
      .end();
  EXPECT_EQ(Inspect(s.bytes()),
            "{\"kind\":\"nrbf\",\"root\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(NrbfJson, UndecodableStreamIsAnError) {
  // 0x42 is not a header record, so the error points at the very first byte.
  auto r = InspectJson(std::vector<std::uint8_t>{0x42});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().offset, 0u);
}

}  // namespace
}  // namespace hearth::nrbf
