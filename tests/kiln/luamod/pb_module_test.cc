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

// Repeated fields collect every element of their field, however the wire splits and interleaves
// them (empty runs included), and decoding into a given table adds to what it holds.
TEST_F(PbTest, RepeatedFieldsCollectAcrossRunsAndIntoGivenTables) {
  ASSERT_EQ(RunWithSchemas(R"(
    local function decode(hex, target) return pb.decode('game.Player', pb.fromhex(hex), target) end
    -- packed runs and single values of one field
    local t = decode('22 02 01 02 20 03 22 01 04')
    assert(#t.scores == 4 and t.scores[3] == 3 and t.scores[4] == 4)
    -- two repeated fields taking turns
    t = decode('2A 02 08 01 22 01 05 2A 02 08 02 22 01 06')
    assert(#t.items == 2 and t.items[2].id == 2 and #t.scores == 2 and t.scores[2] == 6)
    -- map entries missing their key or value take the defaults; a later key replaces
    t = decode('32 03 0A 01 61 32 02 10 07 32 05 0A 01 61 10 02')
    assert(t.stats.a == 2 and t.stats[''] == 7)
    -- an empty packed run adds no element: alone it leaves the field absent, so the table
    -- encodes and decodes again to itself; with default arrays it is the empty table
    t = decode('22 00 08 01 22 00')
    assert(t.scores == nil and pb.encode('game.Player', t) == pb.fromhex('08 01'))
    t = decode('22 01 05 22 00')
    assert(#t.scores == 1 and t.scores[1] == 5)
    pb.option('decode_default_array')
    t = decode('22 00')
    pb.option('no_decode_default_array')
    assert(type(t.scores) == 'table' and #t.scores == 0)
    -- an empty entry is key 0 and an empty message
    t = decode('8A 01 00')
    assert(t.by_id[0].id == 0 and t.by_id[0].name == '')
    -- into a given table: lists and maps grow, messages merge
    local target = {scores = {9}, items = {{id = 7}}, stats = {q = 1}}
    assert(decode('22 02 01 02 2A 02 08 01 32 05 0A 01 61 10 02', target) == target)
    assert(#target.scores == 3 and target.scores[1] == 9 and target.scores[3] == 2)
    assert(#target.items == 2 and target.items[1].id == 7 and target.items[2].id == 1)
    assert(target.stats.q == 1 and target.stats.a == 2)
    local old = pb.decode('legacy.Old', pb.fromhex('3A 02 08 05'), {next = {id = 9, name = 'keep'}})
    assert(old.next.id == 5 and old.next.name == 'keep')
    return true
  )"),
            "");
}

// A message given twice on the wire is merged: the second occurrence's absent fields do not
// take their defaults over the first one's values. A given table's fields still do.
TEST_F(PbTest, MessagesGivenTwiceMergeUnderEveryDefaultsOption) {
  ASSERT_EQ(RunWithSchemas(R"(
    for _, option in ipairs({'auto_default_values', 'use_default_values', 'no_default_values'}) do
      assert(pb.option(option))
      local t = pb.decode('game.Player', pb.fromhex('8A 01 0B 08 05 12 02 08 05 12 03 12 01 78'))
      assert(t.by_id[5].id == 5 and t.by_id[5].name == 'x', option)
      local old = pb.decode('legacy.Old', pb.fromhex('3A 02 08 05 3A 04 12 02 68 69'))
      assert(old.next.id == 5 and old.next.name == 'hi', option)
    end
    assert(pb.option('use_default_values'))
    local given = pb.decode('legacy.Old', pb.fromhex('08 01'), {id = 3, name = 'mine'})
    assert(given.id == 1 and given.name == 'anon')
    assert(pb.option('auto_default_values'))
    return true
  )"),
            "");
}

// A decode hook may turn a map value into something that is not a table; the same value given
// again on the wire then starts a new table instead of writing into it.
TEST_F(PbTest, MapValueHookResultsAreNotWrittenInto) {
  ASSERT_EQ(RunWithSchemas(R"(
    pb.hook('game.Item', function(t) return 'item ' .. t.id end)
    assert(pb.option('enable_hooks'))
    local t = pb.decode('game.Player', pb.fromhex('8A 01 0A 08 05 12 02 08 05 12 02 08 06'))
    assert(pb.option('disable_hooks'))
    return t.by_id[5]
  )"),
            "");
  EXPECT_EQ(Str(1), "item 6");
}

// Enum names by number: negative and sparse numbers, aliases (the first name wins), and values
// cleared or added later; fields with large and sparse numbers.
TEST_F(PbTest, SparseNumbersOfEnumsAndFields) {
  ASSERT_EQ(RunWithSchemas(R"(
    local p = protoc.new()
    assert(p:load([[
      syntax = "proto3"; package e;
      enum Dense { option allow_alias = true; ZERO = 0; NEG = -3; ONE = 1; UNO = 1; }
      enum Sparse { S0 = 0; BIG = 1000000; HUGE = 2000000000; }
      message M { Dense d = 1; Sparse s = 2; repeated Dense ds = 3; int32 mid = 200;
                  string far = 536870911; }
    ]], "e.proto"))
    local function rt(t) return pb.decode('e.M', pb.encode('e.M', t)) end
    local t = rt({d = -3, s = 1000000, ds = {1, -3, 7}})
    assert(t.d == 'NEG' and t.s == 'BIG', tostring(t.d))
    assert(t.ds[1] == 'ONE' and t.ds[2] == 'NEG' and t.ds[3] == 7)
    assert(rt({s = 2000000000}).s == 'HUGE' and rt({s = 5}).s == 5 and rt({}).s == 'S0')
    t = rt({mid = 7, far = 'x'})
    assert(t.mid == 7 and t.far == 'x')
    assert(pb.clear('e.Dense', 'ONE'))
    assert(rt({d = 1}).d == 'UNO')
    assert(p:load([[
      syntax = "proto3"; package e;
      enum Dense { ZERO = 0; TWO = 2; }
    ]], "e2.proto"))
    assert(rt({d = 2}).d == 'TWO' and rt({d = -3}).d == 'NEG')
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
    assert(not ok and err == "can not encode unknown enum 'PINK' at field 'color'", err)
    ok, err = pcall(pb.encode, 'legacy.Old', {id = 1, kind = 9})
    assert(not ok and err == "can not encode unknown enum value 9 at field 'kind'", err)
    return true
  )"),
            "");
}

TEST_F(PbTest, OneofKeepsOnlyOneMember) {
  ASSERT_EQ(RunWithSchemas(R"(
    -- the oneof's name names the member that was on the wire
    local t = pb.decode('game.Player', pb.encode('game.Player', {phone = 5}))
    assert(t.phone == 5 and t.email == nil and t.contact == 'phone')
    -- both given: the later field in declaration order wins
    t = pb.decode('game.Player', pb.encode('game.Player', {email = 'x', phone = 6}))
    assert(t.phone == 6 and t.email == nil and t.contact == 'phone')
    -- a member set to its zero value is still present
    t = pb.decode('game.Player', pb.encode('game.Player', {email = ''}))
    assert(t.email == '' and t.phone == nil and t.contact == 'email')
    -- a decoded table encodes again (the oneof's name is no field)
    assert(pb.decode('game.Player', pb.encode('game.Player', t)).contact == 'email')
    t = pb.decode('game.Player', pb.encode('game.Player', {}))
    assert(t.contact == nil)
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
    t = rt({big = -5000000000, ubig = -2})
    assert(t.big == '#-0x12A05F200', t.big)
    assert(t.ubig == '#0xFFFFFFFFFFFFFFFE', t.ubig)
    assert(rt({big = t.big}).big == t.big and rt({ubig = t.ubig}).ubig == t.ubig)
    -- values within 32 bits stay integers
    assert(rt({big = -7, ubig = 4294967295}).big == -7 and rt({ubig = 4294967295}).ubig == 4294967295)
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
      {"pb.encode('game.Nope', {})", "type 'game.Nope' does not exists"},
      {"pb.decode('game.Nope', '')", "type 'game.Nope' does not exists"},
      {"pb.encode('game.Player', 5)", "table expected, got number"},
      {"pb.decode('game.Player', '\\255')", "invalid tag at offset 1"},
      {"pb.decode('game.Player', '\\10\\5ab')",
       "type mismatch for field 'id' at offset 1, varint expected for type int32, got bytes"},
      {"pb.decode('game.Player', '\\8')", "invalid varint value at offset 2"},
      {"pb.decode('game.Player', '\\18\\5ab')", "un-finished bytes (len 5 at offset 3)"},
      {"pb.decode('game.Player', '\\125\\1\\2')", "invalid fixed32 value at offset 2"},
      {"pb.encode('game.Player', {id = 'x'})", "integer format error at field 'id': 'x'"},
      {"pb.encode('game.Player', {id = true})", "integer expected at field 'id', got boolean"},
      {"pb.encode('game.Player', {id = 1.5})",
       "number has no integer representation at field 'id'"},
      {"pb.encode('game.Player', {id = 1 << 31})", "integer out of range at field 'id'"},
      {"pb.encode('game.Player', {f32 = -1})", "integer out of range at field 'f32'"},
      {"pb.encode('game.Player', {big = '18446744073709551615'})",
       "integer out of range at field 'big'"},
      {"pb.encode('game.Player', {name = {}})", "string expected at field 'name', got table"},
      {"pb.encode('game.Player', {alive = 1})", "boolean expected at field 'alive', got number"},
      {"pb.encode('game.Player', {ratio = '1'})", "number expected at field 'ratio', got string"},
      {"pb.encode('game.Player', {scores = 5})", "table expected at field 'scores', got number"},
      {"pb.encode('game.Player', {scores = {1, 'x'}})",
       "integer format error at field 'scores': 'x'"},
      {"pb.encode('game.Player', {stats = {hp = 'x'}})",
       "integer format error at field 'value': 'x'"},
      {"pb.encode('game.Player', {items = {{id = {}}}})",
       "integer expected at field 'id', got table"},
      {"pb.encode('game.Player', {items = {5}})", "table expected at field 'items', got number"},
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

// Decode and encode allow the same nesting, 100 messages, so a decoded table encodes again.
TEST_F(PbTest, DecodeAndEncodeNestAsDeepAsEachOther) {
  ASSERT_EQ(RunWithSchemas(R"(
    local function chain(messages)
      local bytes, t = '', {id = 1}
      for _ = 2, messages do
        bytes = pb.pack('vs', 7 << 3 | 2, bytes)
        t = {id = 1, next = t}
      end
      return bytes, t
    end
    local out = {}
    for _, n in ipairs({100, 101}) do
      local bytes, t = chain(n)
      local ok, decoded = pcall(pb.decode, 'legacy.Old', bytes)
      local encoded_ok, encoded = pcall(pb.encode, 'legacy.Old', ok and decoded or t)
      out[#out + 1] = tostring(ok) .. ' ' .. tostring(encoded_ok) .. ' ' ..
                      (ok and '' or decoded)
    end
    return table.concat(out, ', ')
  )"),
            "");
  EXPECT_EQ(Str(1), "true true , false false message 'legacy.Old' nested too deep");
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

TEST_F(PbTest, LoadAnswersAPositionAndClearRemovesTypes) {
  ASSERT_EQ(RunWithSchemas(R"(
    local set = assert(protoc.new():compile('syntax = "proto3"; message Z { int32 z = 1; }', 'z.proto'))
    local ok0, pos0 = pb.load(set)
    local ok1, pos1 = pb.load('not a descriptor set \255')
    local ok4, pos4 = pb.load(set .. '\10\99')  -- a cut-off second file entry
    local z = pb.decode('Z', pb.encode('Z', {z = 4}))
    assert(z.z == 4, 'the entries before a bad one are loaded')
    local q = protoc.new()
    local ok2, err2 = q:load('syntax = "proto3"; import "missing.proto"; message M { int32 a = 1; }', 'm.proto')
    local ok3, err3 = q:compile('syntax = "proto3"; message M { int32 a = 1 }', 'bad.proto')
    assert(pb.type('game.Player'), 'failed loads keep what was loaded')
    assert(pb.clear('game.Item'))
    assert(pb.type('game.Item') == nil and pb.type('game.Player'))
    -- a field whose type is gone is skipped on decode and an error on encode
    local t = pb.decode('game.Player', pb.fromhex('2A 02 08 01 08 07'))
    assert(t.items == nil and t.id == 7)
    local e_ok, e_err = pcall(pb.encode, 'game.Player', {items = {{}}})
    assert(pb.clear('game.Player', 'name') and pb.field('game.Player', 'name') == nil)
    assert(pb.clear('game.Nope') == false and pb.clear('game.Player', 'nope') == false)
    assert(pb.clear())
    return ok0, pos0 == #set + 1, ok1, pos1, ok4, pos4 == #set + 1, ok2, err2, ok3, err3, e_err,
           pb.type('game.Player') == nil
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_TRUE(lua_toboolean(L, 2));
  EXPECT_FALSE(lua_toboolean(L, 3));
  EXPECT_EQ(lua_tointeger(L, 4), 1);
  EXPECT_FALSE(lua_toboolean(L, 5));
  EXPECT_TRUE(lua_toboolean(L, 6));
  EXPECT_FALSE(lua_toboolean(L, 7));
  EXPECT_EQ(Str(8), "missing.proto: file not loaded");
  EXPECT_TRUE(lua_isnil(L, 9));
  EXPECT_EQ(Str(10), "bad.proto:1:44: Expected \";\".");
  EXPECT_EQ(Str(11), "type '.game.Item' does not exists");
  EXPECT_TRUE(lua_toboolean(L, 12));
}

TEST_F(PbTest, LoadingIsAdditiveAndAllowsUnresolvedTypes) {
  ASSERT_EQ(Run(R"(
    local pb, protoc = require 'pb', require 'protoc'
    -- A refers to B, which is not loaded yet
    local p = protoc.new()
    local b_set = assert(p:compile('syntax = "proto3"; package u; message B { int32 v = 1; }', 'b.proto'))
    local a_set = assert(p:compile('syntax = "proto3"; package u; import "b.proto"; message A { u.B b = 1; int32 n = 2; }', 'a.proto'))
    -- the compiled set of a.proto holds b.proto first; drop it to leave u.B unresolved
    local slice = require('pb.slice').new(a_set)
    local _, first = slice:unpack('vs')
    local rest = a_set:sub(#pb.pack('vs', 10, first) + 1)
    assert(pb.load(rest))
    local t0 = pb.decode('u.A', pb.fromhex('0A 02 08 05 10 03'))
    local name0, _, type0 = pb.field('u.A', 'b')
    assert(pb.load(b_set))
    local t1 = pb.decode('u.A', pb.fromhex('0A 02 08 05 10 03'))
    -- redefining a type merges: the old field stays, the new one is added
    assert(p:load('syntax = "proto3"; package u; message B { string w = 2; }', 'b2.proto'))
    local t2 = pb.decode('u.B', pb.encode('u.B', {v = 1, w = 'x'}))
    return t0.b == nil and t0.n == 3, type0, t1.b.v, t2.v, t2.w
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_EQ(Str(2), ".u.B");
  EXPECT_EQ(lua_tointeger(L, 3), 5);
  EXPECT_EQ(lua_tointeger(L, 4), 1);
  EXPECT_EQ(Str(5), "x");
}

TEST_F(PbTest, HooksStatesAndEncodeOptions) {
  ASSERT_EQ(RunWithSchemas(R"(
    local seen = {}
    assert(pb.hook('game.Item', function(t, name) seen[#seen + 1] = name t.hooked = true return t end) == nil)
    local bytes = pb.encode('game.Player', {items = {{id = 1}, {id = 2}}})
    assert(pb.decode('game.Player', bytes).items[1].hooked == nil, 'hooks are off by default')
    assert(pb.option('enable_hooks'))
    local t = pb.decode('game.Player', bytes)
    assert(t.items[1].hooked and t.items[2].hooked and seen[1] == 'game.Item' and #seen == 2)
    -- a hook's result replaces the table; nil keeps it
    pb.hook('game.Item', function(t) return t.id end)
    assert(pb.decode('game.Player', bytes).items[2] == 2)
    pb.hook('game.Item', function() error('bad item') end)
    local ok, err = pcall(pb.decode, 'game.Player', bytes)
    assert(not ok and err:find('bad item'), err)
    assert(pb.option('disable_hooks'))
    -- encode hooks turn script values into tables
    pb.encode_hook('game.Item', function(v) if type(v) == 'number' then return {id = v} end end)
    assert(pb.option('enable_enchooks'))
    assert(pb.encode('game.Player', {items = {1, {id = 2}}}) == bytes)
    -- no types can change while encoding
    pb.encode_hook('game.Item', function(v) pb.clear() return v end)
    ok, err = pcall(pb.encode, 'game.Player', {items = {{id = 1}}})
    assert(not ok and err:find('cannot change types during an encode or decode'), err)
    assert(pb.type('game.Item'))
    assert(pb.option('disable_enchooks'))
    -- zero values of proto3 fields: skipped unless asked for
    local zero = pb.tohex(pb.encode('game.Player', {id = 0, name = ''}))
    assert(pb.option('encode_default_values'))
    local zero2 = pb.tohex(pb.encode('game.Player', {id = 0, name = ''}))
    assert(pb.option('no_encode_default_values'))
    -- declaration order by default, field numbers with encode_order
    pb.load(protoc.new():compile('syntax = "proto3"; message O { int32 b = 2; int32 a = 1; }', 'o.proto'))
    local declared = pb.tohex(pb.encode('O', {a = 1, b = 2}))
    assert(pb.option('encode_order'))
    local ordered = pb.tohex(pb.encode('O', {a = 1, b = 2}))
    assert(pb.option('no_encode_order'))
    -- states: a fresh one knows no types, and the old one comes back
    local old = pb.state(nil)
    local empty = pb.type('game.Player') == nil
    assert(pb.state(old) ~= old)
    return zero, zero2, declared, ordered, empty, pb.type('game.Player') ~= nil, pb.state() == old
  )"),
            "");
  EXPECT_EQ(Str(1), "");
  EXPECT_EQ(Str(2), "08 00 12 00");  // zeros that are given are written
  EXPECT_EQ(Str(3), "10 02 08 01");
  EXPECT_EQ(Str(4), "08 01 10 02");
  EXPECT_TRUE(lua_toboolean(L, 5));
  EXPECT_TRUE(lua_toboolean(L, 6));
  EXPECT_TRUE(lua_toboolean(L, 7));
}

TEST_F(PbTest, DefaultArraysMessagesAndMetatables) {
  ASSERT_EQ(RunWithSchemas(R"(
    local empty = pb.decode('legacy.Old', '')
    assert(empty.plain == nil and empty.next == nil)
    assert(pb.option('decode_default_array') and pb.option('decode_default_message'))
    local t = pb.decode('legacy.Old', '')
    assert(type(t.plain) == 'table' and #t.plain == 0 and type(t.next) == 'table')
    assert(pb.option('no_decode_default_array') and pb.option('no_decode_default_message'))
    assert(pb.option('use_default_metatable'))
    t = pb.decode('legacy.Old', pb.encode('legacy.Old', {id = 3}))
    assert(rawget(t, 'name') == nil and t.name == 'anon' and t.id == 3)
    assert(getmetatable(t) == pb.defaults('legacy.Old'))
    -- a table given to defaults replaces the type's default table
    pb.defaults('legacy.Old', {name = 'someone'})
    assert(pb.decode('legacy.Old', '').name == 'someone')
    assert(pb.option('no_default_metatable'))
    return true
  )"),
            "");
}

TEST_F(PbTest, PackAndUnpack) {
  struct Case {
    const char* format;
    const char* values;
    const char* hex;
  };
  const Case cases[] = {
      {"v", "150", "96 01"},
      {"i", "-1", "FF FF FF FF FF FF FF FF FF 01"},
      {"j", "-1", "01"},
      {"J", "math.mininteger", "FF FF FF FF FF FF FF FF FF 01"},
      {"u", "4294967295", "FF FF FF FF 0F"},
      {"U", "'#18446744073709551615'", "FF FF FF FF FF FF FF FF FF 01"},
      {"b", "true", "01"},
      {"d", "1", "01 00 00 00"},
      {"y", "-2", "FE FF FF FF"},
      {"q", "-1", "FF FF FF FF FF FF FF FF"},
      {"f", "1.5", "00 00 C0 3F"},
      {"F", "-2.0", "00 00 00 00 00 00 00 C0"},
      {"s", "'ab'", "02 61 62"},
      {"c", "'ab'", "61 62"},
      {"v(vs)v", "1, 2, 'x', 3", "01 03 02 01 78 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(Run(std::string("local pb = require 'pb'\nlocal bytes = pb.pack('") + c.format +
                  "', " + c.values + ")\nreturn pb.tohex(bytes), bytes"),
              "");
    EXPECT_EQ(Str(1), c.hex);
  }
  ASSERT_EQ(Run(R"(
    local pb = require 'pb'
    local bytes = pb.pack('vijsfFbd', 150, -1, -2, 'ab', 1.5, 0.25, true, 7)
    local a, b, c, d, e, f, g, h = pb.unpack(bytes, 'vijsfFbd')
    assert(a == 150 and b == -1 and c == -2 and d == 'ab' and e == 1.5 and f == 0.25 and g == true and h == 7)
    -- positions: @ seeks from the start, * relative, c reads a count
    local x, y = pb.unpack(pb.pack('vv', 1, 2), '@v', 2)
    assert(x == 2 and y == nil)
    local z = pb.unpack('abcdef', '*c', 2, 3)
    assert(z == 'cde', z)
    local ok1, e1 = pcall(pb.unpack, '­', 'v')
    local ok2, e2 = pcall(pb.unpack, 'ab', 's')
    local ok3, e3 = pcall(pb.pack, 'v', 'x')
    local ok4, e4 = pcall(pb.pack, 'z', 1)
    return e1, e2, e3, e4
  )"),
            "");
  EXPECT_EQ(Str(1), "invalid varint value at offset 1");
  EXPECT_EQ(Str(2), "un-finished bytes (len 5 at offset 2)");
  EXPECT_EQ(Str(3), "bad argument #2 (integer expected)");
  EXPECT_EQ(Str(4), "invalid formater: 'z'");
}

TEST_F(PbTest, BufferSliceConvAndIo) {
  const auto path = (std::filesystem::temp_directory_path() /
                     ("luamod_io_" + std::to_string(::getpid()) + ".bin"))
                        .string();
  ASSERT_EQ(Run(R"(
    local pb = require 'pb'
    local buffer, slice, conv, io = require 'pb.buffer', require 'pb.slice', require 'pb.conv', require 'pb.io'
    local b = buffer.new('x')
    assert(b:pack('v(vs)', 1, 2, 'ab') == b)
    local bytes = b:result()
    assert(#b == #bytes and b:tohex() == '78 01 04 02 02 61 62' and pb.result(b, 2, 3) == '')
    b:reset()
    assert(#b == 0 and buffer('q') :result() == 'q')
    -- a slice walks the same bytes, entering the nested message
    local s = slice.new(bytes, 2)
    assert(s:unpack('v') == 1)
    s:enter()
    assert(s:level() == 2)
    local n, text = s:unpack('vs')
    local pos = s:level(2)
    s:leave()
    assert(n == 2 and text == 'ab' and s:level() == 1 and #s == 0 and pos == 8)
    local convs = {conv.encode_int32(-1), conv.decode_int32(4294967295), conv.encode_sint32(-1),
                   conv.decode_sint32(3), conv.decode_sint64(conv.encode_sint64(-5)),
                   conv.decode_float(conv.encode_float(1.5)), conv.decode_double(conv.encode_double(-0.5)),
                   conv.encode_uint32(-1)}
    assert(io.dump(')" +
                path + R"(', 'ab', b, 'cd'))
    return table.concat(convs, ' '), io.read(')" +
                path + R"('), select(2, io.read('/nonexistent/x'))
  )"),
            "");
  EXPECT_EQ(Str(1), "4294967295 -1 1 -2 -5 1.5 -0.5 4294967295");
  EXPECT_EQ(Str(2), "abcd");
  EXPECT_EQ(Str(3), "/nonexistent/x: No such file or directory");
  std::remove(path.c_str());
}

// Positions past the end give the empty range at the end, as string.sub does, so no level of a
// slice lies outside its bytes; counts at the ends of the integer range are taken as they are.
TEST_F(PbTest, SliceRangesAndCountsAtTheExtremes) {
  ASSERT_EQ(Run(R"(
    local pb, slice = require 'pb', require 'pb.slice'
    local out = {}
    for _, r in ipairs({{100, 200}, {5, 2}, {4, -1}, {math.maxinteger, math.maxinteger}}) do
      local s = slice.new('abc')
      s:enter(r[1], r[2])
      local pos, start, stop = s:level(2)
      out[#out + 1] = table.concat({pos, start, stop, #s}, ',')
      s:leave()
    end
    -- leave takes any count; zero or less leaves nothing
    local deep = slice.new('\2\1\0')
    deep:enter()
    local _, after_none = deep:leave(math.mininteger)
    local _, after_all = deep:leave(math.maxinteger)
    out[#out + 1] = after_none .. ',' .. after_all
    -- seeks by any integer end at the ends of the level
    local seek = slice.new('abc')
    local seen = {}
    for _, step in ipairs({{'@', math.maxinteger}, {'*', math.mininteger}, {'*', 1},
                           {'*', math.maxinteger}, {'@', math.mininteger}, {'@', 2}}) do
      seek:unpack(step[1], step[2])
      seen[#seen + 1] = (seek:level(1))
    end
    out[#out + 1] = table.concat(seen, ',') .. ',' .. pb.unpack('abc', '*c', math.maxinteger, 0)
    local late = slice.new('abc', 10)
    out[#out + 1] = table.concat({late:level(1), #late, #pb.result('abc', 9), pb.tohex('abc', 7, 9)}, ',')
    return table.concat(out, ' ')
  )"),
            "");
  EXPECT_EQ(Str(1), "4,4,3,0 4,4,3,0 4,4,3,0 4,4,3,0 2,1 4,1,2,4,1,2, 4,0,0,");
}

// A buffer's block moves when it grows and is freed on delete; a slice's bytes go with a reset or
// delete of that slice. Whatever was made over them must not read them afterwards.
TEST_F(PbTest, SlicesAndPacksOutliveTheBytesTheyWereMadeFrom) {
  ASSERT_EQ(Run(R"(
    require 'pb'
    local buffer, slice = require 'pb.buffer', require 'pb.slice'
    local b = buffer.new('abc')
    local over_buffer = slice.new(b, 2)
    b:pack('c', string.rep('x', 1000))
    b:delete()
    local inner
    do
      local outer = slice.new(string.rep('z', 50) .. tostring(os.clock()))
      outer:unpack('c', 1)
      inner = slice.new(outer, 2)
      outer:reset()
    end
    collectgarbage()
    collectgarbage()
    local grown = buffer.new(string.rep('y', 200))
    grown:pack('sc', grown, grown)
    local r = grown:result()
    return over_buffer:unpack('c', 2), #over_buffer, inner:unpack('c', 3), #r,
           r == string.rep('y', 200) .. '\200\1' .. string.rep('y', 200) .. r:sub(1, 402)
  )"),
            "");
  EXPECT_EQ(Str(1), "bc");
  EXPECT_EQ(lua_tointeger(L, 2), 0);
  EXPECT_EQ(Str(3), "zzz");
  EXPECT_EQ(lua_tointeger(L, 4), 804);
  EXPECT_TRUE(lua_toboolean(L, 5));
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
    assert(select('#', pb.loadfile(')" +
                path + R"(')) == 2)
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

TEST_F(PbTest, ProtocLoadsFilesUnderItsPaths) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("luamod_protoc_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  {
    std::FILE* f = std::fopen((dir / "sub" / "base.proto").c_str(), "w");
    std::fputs("syntax = \"proto3\"; package p; message Base { int32 v = 1; }\n", f);
    std::fclose(f);
    f = std::fopen((dir / "top.proto").c_str(), "w");
    std::fputs(
        "syntax = \"proto3\"; import \"sub/base.proto\"; package p;\n"
        "message Top { Base b = 1; }\n",
        f);
    std::fclose(f);
  }
  ASSERT_EQ(Run(R"(
    local pb, protoc = require 'pb', require 'protoc'
    local p = protoc.new()
    assert(type(p.paths) == 'table' and #p.paths == 0)
    p.paths[#p.paths + 1] = ')" +
                dir.string() + R"('
    assert(p:loadfile('top.proto'))
    local t = pb.decode('p.Top', pb.encode('p.Top', {b = {v = 9}}))
    local q = protoc.new()
    q.paths = {')" +
                dir.string() + R"('}
    local ok, err = q:load('syntax = "proto3"; import "../x.proto"; message M {}', 'm.proto')
    local ok2, err2 = q:loadfile('nope.proto')
    q.note = 'kept'
    return t.b.v, ok, err, ok2, err2, q.note
  )"),
            "");
  EXPECT_EQ(lua_tointeger(L, 1), 9);
  EXPECT_FALSE(lua_toboolean(L, 2));
  EXPECT_EQ(Str(3), "../x.proto: file not loaded");  // names may not leave the paths
  EXPECT_FALSE(lua_toboolean(L, 4));
  EXPECT_EQ(Str(5), "nope.proto: No such file or directory");
  EXPECT_EQ(Str(6), "kept");
  fs::remove_all(dir);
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
