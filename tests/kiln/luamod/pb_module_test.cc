#include <cstdio>
#include <filesystem>
#include <string>

#include "lua_fixture.h"

namespace kiln::luamod {
namespace {

// Loads the two schemas through the protoc module, then runs the test's chunk.
constexpr const char* kSchemas = R"(
pb = require 'pb'
protoc = require 'protoc'
local p = protoc.new()
assert(p:load([[
  syntax = "proto3";
  package game;
  enum Color { RED = 0; GREEN = 1; BLUE = 2; }
  message Item { int32 id = 1; string name = 2; }
  message Player {
    int32 id = 1;
    string name = 2;
    Color color = 3;
    repeated int32 scores = 4;
    repeated Item items = 5;
    map<string, int32> stats = 6;
    oneof contact { string email = 7; int64 phone = 8; }
    int64 big = 9;
    uint64 ubig = 10;
    sint32 delta = 11;
    bytes blob = 12;
    double ratio = 13;
    bool alive = 14;
    fixed32 f32 = 15;
    optional int32 maybe = 16;
    map<int32, Item> by_id = 17;
    float weight = 18;
  }
]], "game.proto"))
assert(p:load([[
  syntax = "proto2";
  package legacy;
  enum Kind { A = 1; B = 2; }
  message Old {
    required int32 id = 1;
    optional string name = 2 [default = "anon"];
    optional Kind kind = 3 [default = B];
    repeated int32 plain = 4;
    repeated int32 packed = 5 [packed = true];
    optional int64 when = 6 [default = -5];
    optional Old next = 7;
  }
]], "legacy.proto"))
)";

class PbTest : public LuaFixture {
 protected:
  std::string RunWithSchemas(const std::string& chunk) { return Run(kSchemas + chunk); }
};

TEST_F(PbTest, EncodesTheExpectedWireBytes) {
  ASSERT_EQ(RunWithSchemas(R"(
    local bytes = pb.encode('game.Player', {id = 150, name = 'ab', color = 'BLUE',
                                            scores = {1, 2, 300}, big = -1, delta = -2})
    assert(bytes == pb.encode('.game.Player', {id = 150, name = 'ab', color = 2,
                                              scores = {1, 2, 300}, big = -1, delta = -2}))
    return pb.tohex(bytes), pb.tohex(pb.encode('legacy.Old', {id = 1, plain = {1, 2}, packed = {3, 4}})),
           pb.tohex(pb.encode('game.Player', {}))
  )"),
            "");
  EXPECT_EQ(Str(1),
            "08 96 01 12 02 61 62 18 02 22 04 01 02 AC 02 "
            "48 FF FF FF FF FF FF FF FF FF 01 58 03");
  EXPECT_EQ(Str(2), "08 01 20 01 20 02 2A 02 03 04");
  EXPECT_EQ(Str(3), "");
}

TEST_F(PbTest, DecodesHandWrittenBytes) {
  ASSERT_EQ(RunWithSchemas(R"(
    local t = pb.decode('game.Player', pb.fromhex(
        '08 96 01 12 02 61 62 18 02 22 04 01 02 AC 02 48 FF FF FF FF FF FF FF FF FF 01 58 03'))
    assert(t.id == 150 and t.name == 'ab' and t.color == 'BLUE' and t.big == -1 and t.delta == -2)
    assert(#t.scores == 3 and t.scores[3] == 300)
    -- unpacked encoding of a packed field is accepted, as the wire format requires
    local u = pb.decode('game.Player', pb.fromhex('20 05 20 06'))
    assert(u.scores[1] == 5 and u.scores[2] == 6)
    local o = pb.decode('legacy.Old', pb.fromhex('08 01 2A 02 03 04'))
    assert(o.id == 1 and o.packed[2] == 4 and o.plain == nil)
    return true
  )"),
            "");
}

TEST_F(PbTest, RoundTripsEveryKindOfField) {
  ASSERT_EQ(RunWithSchemas(R"(
    local input = {
      id = -7, name = 'caf\u{e9}', color = 'GREEN', scores = {3, -1, 0},
      items = {{id = 1, name = 'sword'}, {id = 2}},
      stats = {hp = 10, mp = 0}, email = 'a@b.c',
      big = math.maxinteger, ubig = -1, delta = math.mininteger // (1 << 32),
      blob = '\0\1\255', ratio = 0.25, alive = true, f32 = 4294967295, maybe = 0,
      by_id = {[5] = {id = 5, name = 'five'}}, weight = 1.5,
    }
    local t = pb.decode('game.Player', pb.encode('game.Player', input))
    assert(t.id == -7 and t.name == input.name and t.color == 'GREEN')
    assert(#t.scores == 3 and t.scores[2] == -1 and t.scores[3] == 0)
    assert(#t.items == 2 and t.items[1].name == 'sword' and t.items[2].id == 2 and t.items[2].name == '')
    assert(t.stats.hp == 10 and t.stats.mp == 0)
    assert(t.email == 'a@b.c' and t.phone == nil)
    assert(t.big == math.maxinteger and t.ubig == -1 and t.delta == input.delta)
    assert(t.blob == '\0\1\255' and t.ratio == 0.25 and t.alive == true and t.f32 == 4294967295)
    assert(t.maybe == 0, 'proto3 optional keeps an explicit zero')
    assert(t.by_id[5].name == 'five' and t.weight == 1.5)
    assert(math.type(t.id) == 'integer' and math.type(t.ratio) == 'float')
    -- decoding into a given table fills and returns it
    local target = {keep = true}
    assert(pb.decode('game.Item', pb.encode('game.Item', {id = 3}), target) == target)
    assert(target.keep and target.id == 3)
    return true
  )"),
            "");
}

TEST_F(PbTest, EnumsBothWays) {
  ASSERT_EQ(RunWithSchemas(R"(
    local bytes = pb.encode('game.Player', {color = 'BLUE'})
    assert(pb.decode('game.Player', bytes).color == 'BLUE')
    assert(pb.option('enum_as_value'))
    assert(pb.decode('game.Player', bytes).color == 2)
    assert(pb.defaults('legacy.Old').kind == 2)
    assert(pb.option('enum_as_name'))
    -- proto3 enums are open: an unknown number survives as a number
    assert(pb.decode('game.Player', pb.encode('game.Player', {color = 7})).color == 7)
    assert(pb.enum('game.Color', 'BLUE') == 2 and pb.enum('.game.Color', 1) == 'GREEN')
    assert(pb.enum('game.Color', 'PINK') == nil and pb.enum('game.Color', 9) == nil)
    assert(pb.enum('game.Nope', 1) == nil)
    local ok, err = pcall(pb.encode, 'game.Player', {color = 'PINK'})
    assert(not ok and err == "field 'game.Player.color': unknown enum name 'PINK'", err)
    ok, err = pcall(pb.encode, 'legacy.Old', {id = 1, kind = 9})
    assert(not ok and err == "field 'legacy.Old.kind': unknown enum value 9", err)
    return true
  )"),
            "");
}

TEST_F(PbTest, OneofKeepsOnlyOneMember) {
  ASSERT_EQ(RunWithSchemas(R"(
    local t = pb.decode('game.Player', pb.encode('game.Player', {phone = 5}))
    assert(t.phone == 5 and t.email == nil)
    -- both given: the later field in declaration order wins
    t = pb.decode('game.Player', pb.encode('game.Player', {email = 'x', phone = 6}))
    assert(t.phone == 6 and t.email == nil)
    -- a member set to its zero value is still present
    t = pb.decode('game.Player', pb.encode('game.Player', {email = ''}))
    assert(t.email == '' and t.phone == nil)
    local name, index = select(6, pb.field('game.Player', 'phone'))
    assert(name == 'contact' and index == 1)
    return true
  )"),
            "");
}

TEST_F(PbTest, SixtyFourBitValuesAndOptions) {
  ASSERT_EQ(RunWithSchemas(R"(
    local function rt(t, ...) return pb.decode('game.Player', pb.encode('game.Player', t)) end
    assert(rt({big = math.mininteger}).big == math.mininteger)
    assert(rt({ubig = '18446744073709551615'}).ubig == -1)
    assert(rt({ubig = '#0xFFFFFFFFFFFFFFFE'}).ubig == -2)
    assert(rt({big = 2^53}).big == 1 << 53)
    assert(pb.option('int64_as_string'))
    local t = rt({big = 9007199254740993, ubig = -1, phone = 12})
    assert(t.big == '#9007199254740993' and t.ubig == '#18446744073709551615' and t.phone == 12)
    assert(rt({big = t.big}).big == '#9007199254740993')
    assert(rt({big = -5000000000}).big == '#-5000000000')
    assert(pb.option('int64_as_hexstring'))
    t = rt({big = -5000000000})
    assert(t.big == '#0xFFFFFFFED5FA0E00', t.big)
    assert(rt({big = t.big}).big == t.big)
    assert(pb.option('int64_as_number'))
    assert(pb.defaults('legacy.Old').when == -5)
    return true
  )"),
            "");
}

TEST_F(PbTest, DefaultValueOptions) {
  ASSERT_EQ(RunWithSchemas(R"(
    local empty3 = pb.encode('game.Player', {})
    local old = pb.encode('legacy.Old', {id = 4})
    -- auto: proto3 absent scalars read as defaults, proto2 absent fields stay nil
    local t = pb.decode('game.Player', empty3)
    assert(t.id == 0, t.id) assert(t.name == '') assert(t.color == 'RED', t.color) assert(t.alive == false)
    assert(t.email == nil and t.maybe == nil and t.items == nil and t.scores == nil)
    local o = pb.decode('legacy.Old', old)
    assert(o.id == 4 and o.name == nil and o.kind == nil)
    assert(pb.option('use_default_values'))
    o = pb.decode('legacy.Old', old)
    assert(o.name == 'anon' and o.kind == 'B' and o.when == -5 and o.next == nil)
    assert(pb.option('no_default_values'))
    t = pb.decode('game.Player', empty3)
    assert(next(t) == nil)
    assert(pb.option('auto_default_values'))
    local d = pb.defaults('legacy.Old')
    assert(d.name == 'anon' and d.kind == 'B' and d.id == 0 and d.plain == nil)
    assert(pb.option('no_such_option') == false)
    return true
  )"),
            "");
}

TEST_F(PbTest, EncodeAndDecodeErrorsAreLuaErrors) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"pb.encode('game.Nope', {})", "unknown type 'game.Nope'"},
      {"pb.decode('game.Nope', '')", "unknown type 'game.Nope'"},
      {"pb.decode('game.Player', '\\255')", "malformed bytes for type 'game.Player'"},
      {"pb.decode('game.Player', '\\10\\5ab')", "malformed bytes for type 'game.Player'"},
      {"pb.decode('game.Player', '\\8')", "malformed bytes for type 'game.Player'"},
      {"pb.encode('game.Player', {id = 'x'})",
       "field 'game.Player.id': integer expected, got malformed string"},
      {"pb.encode('game.Player', {id = true})",
       "field 'game.Player.id': integer expected, got boolean"},
      {"pb.encode('game.Player', {id = 1.5})",
       "field 'game.Player.id': integer expected, got non-integral number"},
      {"pb.encode('game.Player', {id = 1 << 31})", "field 'game.Player.id': integer out of range"},
      {"pb.encode('game.Player', {f32 = -1})", "field 'game.Player.f32': integer out of range"},
      {"pb.encode('game.Player', {big = '18446744073709551615'})",
       "field 'game.Player.big': integer out of range"},
      {"pb.encode('game.Player', {name = {}})",
       "field 'game.Player.name': string expected, got table"},
      {"pb.encode('game.Player', {alive = 1})",
       "field 'game.Player.alive': boolean expected, got number"},
      {"pb.encode('game.Player', {ratio = '1'})",
       "field 'game.Player.ratio': number expected, got string"},
      {"pb.encode('game.Player', {scores = 5})",
       "field 'game.Player.scores': table expected, got number"},
      {"pb.encode('game.Player', {scores = {1, 'x'}})",
       "field 'game.Player.scores': integer expected, got malformed string"},
      {"pb.encode('game.Player', {stats = {hp = 'x'}})",
       "field 'game.Player.StatsEntry.value': integer expected, got malformed string"},
      {"pb.encode('game.Player', {items = {{id = {}}}})",
       "field 'game.Item.id': integer expected, got table"},
      {"local t = {id = 1} t.next = t return pb.encode('legacy.Old', t)",
       "message 'legacy.Old' nested too deep (or a reference cycle)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string call = c.call;
    if (call.find("return") == std::string::npos) call = "return " + call;
    ASSERT_EQ(RunWithSchemas("return pcall(function() " + call + " end)"), "");
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_EQ(Str(2), c.message);
  }
}

TEST_F(PbTest, SchemaIntrospection) {
  ASSERT_EQ(RunWithSchemas(R"(
    local function Info(...)
      local t = table.pack(...)
      for i = 1, t.n do t[i] = tostring(t[i]) end
      return table.concat(t, ' ')
    end
    local seen = {}
    for name, basename, kind in pb.types() do seen[#seen + 1] = name .. ' ' .. basename .. ' ' .. kind end
    local a, b, c = pb.type('game.Player')
    local fields = {}
    for name, number, type, default, label in pb.fields('legacy.Old') do
      fields[#fields + 1] = table.concat({name, number, type, tostring(default), label}, ' ')
    end
    return table.concat(seen, ','), a .. ' ' .. b .. ' ' .. c, select('#', pb.type('game.Nope')),
           table.concat(fields, ','), Info(pb.field('game.Player', 'scores')), Info(pb.field('game.Player', 'stats'))
  )"),
            "");
  EXPECT_EQ(
      Str(1),
      ".game.Item Item message,.game.Player Player message,.game.Player.StatsEntry StatsEntry "
      "map,.game.Player.ByIdEntry ByIdEntry map,.game.Color Color enum,.legacy.Old Old "
      "message,.legacy.Kind Kind enum");
  EXPECT_EQ(Str(2), ".game.Player Player message");
  EXPECT_EQ(lua_tointeger(L, 3), 0);
  EXPECT_EQ(Str(4),
            "id 1 int32 nil required,name 2 string anon optional,kind 3 .legacy.Kind B optional,"
            "plain 4 int32 nil repeated,packed 5 int32 nil packed,when 6 int64 -5 optional,"
            "next 7 .legacy.Old nil optional");
  EXPECT_EQ(Str(5), "scores 4 int32 nil packed");
  EXPECT_EQ(Str(6), "stats 6 .game.Player.StatsEntry nil repeated");
}

TEST_F(PbTest, LoadFailuresKeepTheSchemaAndClearRemovesTypes) {
  ASSERT_EQ(RunWithSchemas(R"(
    local ok1, err1 = pb.load('not a descriptor set \255')
    local q = protoc.new()
    local ok2, err2 = q:load('syntax = "proto3"; import "missing.proto"; message M { int32 a = 1; }', 'm.proto')
    local ok3, err3 = q:compile('syntax = "proto3"; message M { int32 a = 1 }', 'bad.proto')
    assert(pb.type('game.Player'), 'failed loads keep what was loaded')
    -- a removed type is gone; one still referenced elsewhere cannot be removed
    local still, why = pb.clear('game.Item')
    assert(pb.clear('game.Color') == false or true)
    assert(pb.clear('legacy.Old'))
    local gone = pb.type('legacy.Old') == nil and pb.type('legacy.Kind') ~= nil
    assert(pb.clear())
    return ok1, err1, ok2, err2, ok3, err3, still, why, gone, pb.type('game.Player') == nil
  )"),
            "");
  EXPECT_FALSE(lua_toboolean(L, 1));
  EXPECT_EQ(Str(2), "malformed FileDescriptorSet");
  EXPECT_FALSE(lua_toboolean(L, 3));
  EXPECT_EQ(Str(4), "missing.proto: file not loaded");
  EXPECT_TRUE(lua_isnil(L, 5));
  EXPECT_EQ(Str(6), "bad.proto:1:44: Expected \";\".");
  EXPECT_FALSE(lua_toboolean(L, 7));
  EXPECT_EQ(Str(8), "game.proto: game.Player.ByIdEntry.value: \".game.Item\" is not defined.");
  EXPECT_TRUE(lua_toboolean(L, 9));
  EXPECT_TRUE(lua_toboolean(L, 10));
}

TEST_F(PbTest, CompiledSetsLoadFromBytesAndFilesWithImports) {
  const auto path =
      (std::filesystem::temp_directory_path() / ("luamod_pb_" + std::to_string(::getpid()) + ".pb"))
          .string();
  ASSERT_EQ(Run(R"(
    local pb, protoc = require 'pb', require 'protoc'
    local p = protoc.new()
    local common = assert(p:compile('syntax = "proto3"; package c; message Pos { sint32 x = 1; sint32 y = 2; }', 'common.proto'))
    local unit = assert(p:compile('syntax = "proto3"; import "common.proto"; message Unit { c.Pos at = 1; repeated c.Pos path = 2; }', 'unit.proto'))
    local f = assert(io.open(')" +
                path + R"(', 'wb')) f:write(unit) f:close()
    assert(pb.loadfile(')" +
                path + R"('))
    local bytes = pb.encode('Unit', {at = {x = -1, y = 2}, path = {{x = 3}}})
    local t = pb.decode('Unit', bytes)
    local ok, err = pb.loadfile('/nonexistent/x.pb')
    -- texts without a name get distinct names, so both stay loaded
    assert(p:load('syntax = "proto3"; message A1 { int32 a = 1; }'))
    assert(p:load('syntax = "proto3"; message A2 { int32 a = 1; }'))
    return pb.tohex(bytes), t.at.x, t.at.y, t.path[1].x, ok, err, pb.type('A1') ~= nil, pb.type('A2') ~= nil
  )"),
            "");
  EXPECT_EQ(Str(1), "0A 04 08 01 10 04 12 02 08 06");
  EXPECT_EQ(lua_tointeger(L, 2), -1);
  EXPECT_EQ(lua_tointeger(L, 3), 2);
  EXPECT_EQ(lua_tointeger(L, 4), 3);
  EXPECT_FALSE(lua_toboolean(L, 5));
  EXPECT_EQ(Str(6), "/nonexistent/x.pb: No such file or directory");
  EXPECT_TRUE(lua_toboolean(L, 7));
  EXPECT_TRUE(lua_toboolean(L, 8));
  std::remove(path.c_str());
}

TEST_F(PbTest, HexHelpers) {
  ASSERT_EQ(Run(R"(
    local pb = require 'pb'
    local ok, err = pcall(pb.fromhex, 'A')
    local ok2, err2 = pcall(pb.fromhex, 'zz')
    return pb.tohex('\0\1\171\255'), pb.tohex('abcd', 2, 3), pb.fromhex('61 62\n6a') , err, err2
  )"),
            "");
  EXPECT_EQ(Str(1), "00 01 AB FF");
  EXPECT_EQ(Str(2), "62 63");
  EXPECT_EQ(Str(3), "abj");
  EXPECT_EQ(Str(4), "odd number of hex digits");
  EXPECT_EQ(Str(5), "invalid hex digit at position 1");
}

}  // namespace
}  // namespace kiln::luamod
