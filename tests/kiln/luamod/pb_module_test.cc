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
p.proto3_optional = true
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
    -- an empty packed run adds no element but makes the list, which encodes as an empty run
    t = decode('22 00 08 01 22 00')
    assert(#t.scores == 0 and pb.encode('game.Player', t) == pb.fromhex('08 01 22 00'))
    t = decode('22 01 05 22 00')
    assert(#t.scores == 1 and t.scores[1] == 5)
    -- an empty run of a field written unpacked is as if absent, since its empty list writes
    -- nothing (a packed field keeps the list)
    local o = pb.decode('legacy.Old', pb.fromhex('08 01 22 00 2A 00'))
    assert(o.plain == nil and #o.packed == 0)
    assert(pb.tohex(pb.encode('legacy.Old', o)) == '08 01 2A 00')
    -- proto2 lists stay absent unless default arrays are asked for
    assert(pb.decode('legacy.Old', '').plain == nil)
    pb.option('decode_default_array')
    t = pb.decode('legacy.Old', '')
    pb.option('no_decode_default_array')
    assert(type(t.plain) == 'table' and #t.plain == 0)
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

// A message field given twice on the wire keeps the last occurrence (a map entry's value given
// twice is merged); a given table keeps its fields that are not on the wire.
TEST_F(PbTest, MessagesGivenTwiceAndGivenTablesUnderEveryDefaultsOption) {
  ASSERT_EQ(RunWithSchemas(R"(
    for _, option in ipairs({'auto_default_values', 'use_default_values', 'no_default_values'}) do
      pb.option(option)
      local t = pb.decode('game.Player', pb.fromhex('8A 01 0B 08 05 12 02 08 05 12 03 12 01 78'))
      assert(t.by_id[5].id == 5 and t.by_id[5].name == 'x', option)
      local old = pb.decode('legacy.Old', pb.fromhex('3A 02 08 05 3A 04 12 02 68 69'))
      assert(old.next.id == nil and old.next.name == 'hi', option)
      local given = pb.decode('legacy.Old', pb.fromhex('08 01'), {id = 3, name = 'mine'})
      assert(given.id == 1 and given.name == 'mine', option)
      local p3 = pb.decode('game.Player', '', {id = 7})
      assert(p3.id == 7, option)
    end
    pb.option('use_default_values')
    pb.option('auto_default_values')
    return true
  )"),
            "");
}

// A decode hook may turn a map value into something that is not a table; the same value given
// again on the wire then starts a new table instead of writing into it.
TEST_F(PbTest, MapValueHookResultsAreNotWrittenInto) {
  ASSERT_EQ(RunWithSchemas(R"(
    pb.hook('game.Item', function(t) return 'item ' .. t.id end)
    pb.option('enable_hooks')
    local t = pb.decode('game.Player', pb.fromhex('8A 01 0A 08 05 12 02 08 05 12 02 08 06'))
    pb.option('disable_hooks')
    return t.by_id[5]
  )"),
            "");
  EXPECT_EQ(Str(1), "item 6");
}

// Enum names by number: negative and sparse numbers, aliases (the last name wins), and values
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
    assert(t.ds[1] == 'UNO' and t.ds[2] == 'NEG' and t.ds[3] == 7)
    assert(rt({s = 2000000000}).s == 'HUGE' and rt({s = 5}).s == 5 and rt({}).s == 'S0')
    t = rt({mid = 7, far = 'x'})
    assert(t.mid == 7 and t.far == 'x')
    pb.clear('e.Dense', 'UNO')
    assert(rt({d = 1}).d == 'ONE')
    assert(protoc.new():load([[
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
    pb.option('enum_as_value')
    assert(pb.decode('game.Player', bytes).color == 2)
    assert(pb.defaults('legacy.Old').kind == 2)
    pb.option('enum_as_name')
    -- proto3 enums are open: an unknown number survives as a number
    assert(pb.decode('game.Player', pb.encode('game.Player', {color = 7})).color == 7)
    assert(pb.enum('game.Color', 'BLUE') == 2 and pb.enum('.game.Color', 1) == 'GREEN')
    assert(pb.enum('game.Color', 'PINK') == nil and pb.enum('game.Color', 9) == nil)
    assert(pb.enum('game.Nope', 1) == nil)
    local ok, err = pcall(pb.encode, 'game.Player', {color = 'PINK'})
    assert(not ok and err == [[bad argument #2 to 'encode' (can not encode unknown enum 'PINK' at field 'color')]], err)
    -- numbers the enum does not name, numeric strings and fractions are written as numbers,
    -- in proto2 too
    assert(pb.decode('legacy.Old', pb.encode('legacy.Old', {id = 1, kind = 9})).kind == 9)
    assert(pb.decode('game.Player', pb.encode('game.Player', {color = '1'})).color == 'GREEN')
    assert(pb.decode('game.Player', pb.encode('game.Player', {color = 2.5})).color == 'BLUE')
    assert(pb.enum('game.Color', '2') == 2 and pb.enum('game.Color', '7') == nil)
    return true
  )"),
            "");
}

TEST_F(PbTest, OneofNamesTheLastMember) {
  ASSERT_EQ(RunWithSchemas(R"(
    -- the oneof's name names the member that was on the wire
    local t = pb.decode('game.Player', pb.encode('game.Player', {phone = 5}))
    assert(t.phone == 5 and t.email == nil and t.contact == 'phone')
    -- both given: both are kept, and the oneof names the last on the wire
    t = pb.decode('game.Player', pb.encode('game.Player', {email = 'x', phone = 6}))
    assert(t.phone == 6 and t.email == 'x' and t.contact == 'phone')
    -- a member set to its zero value is still present
    t = pb.decode('game.Player', pb.encode('game.Player', {email = ''}))
    assert(t.email == '' and t.phone == nil and t.contact == 'email')
    -- a decoded table encodes again (the oneof's name is no field)
    assert(pb.decode('game.Player', pb.encode('game.Player', t)).contact == 'email')
    t = pb.decode('game.Player', pb.encode('game.Player', {}))
    assert(t.contact == nil)
    local name, index = select(6, pb.field('game.Player', 'phone'))
    assert(name == 'contact' and index == 0)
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
    pb.option('int64_as_string')
    local t = rt({big = 9007199254740993, ubig = -1, phone = 12})
    assert(t.big == '#9007199254740993' and t.ubig == '#18446744073709551615' and t.phone == 12)
    assert(rt({big = t.big}).big == '#9007199254740993')
    assert(rt({big = -5000000000}).big == '#-5000000000')
    pb.option('int64_as_hexstring')
    t = rt({big = -5000000000, ubig = -2})
    assert(t.big == '#-0x12A05F200', t.big)
    assert(t.ubig == '#0xFFFFFFFFFFFFFFFE', t.ubig)
    assert(rt({big = t.big}).big == t.big and rt({ubig = t.ubig}).ubig == t.ubig)
    -- values within 32 bits stay integers
    assert(rt({big = -7, ubig = 4294967295}).big == -7 and rt({ubig = 4294967295}).ubig == 4294967295)
    pb.option('int64_as_number')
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
    -- proto3 lists and maps are empty tables, so ipairs and # work on them
    assert(t.email == nil and t.maybe == nil and #t.items == 0 and #t.scores == 0)
    assert(next(t.stats) == nil and next(t.by_id) == nil)
    local o = pb.decode('legacy.Old', old)
    assert(o.id == 4 and o.name == nil and o.kind == nil and o.plain == nil)
    -- proto2 defaults: only the fields with a default of their own
    pb.option('use_default_values')
    o = pb.decode('legacy.Old', '')
    assert(o.name == 'anon' and o.kind == 'B' and o.when == -5 and o.next == nil and o.id == nil)
    t = pb.decode('game.Player', '')
    assert(t.id == 0 and t.email == nil and t.maybe == nil and #t.items == 0)
    pb.option('no_default_values')
    t = pb.decode('game.Player', empty3)
    assert(next(t) == nil)
    -- the four default-value modes are one setting
    pb.option('use_default_metatable')
    pb.option('no_default_values')
    assert(getmetatable(pb.decode('legacy.Old', '')) == nil)
    pb.option('auto_default_values')
    local d = pb.defaults('legacy.Old')
    assert(d.name == 'anon' and d.kind == 'B' and d.id == nil and d.plain == nil and d.__index == d)
    local ok, err = pcall(pb.option, 'no_default_metatable')
    assert(not ok and err:find([[(invalid option 'no_default_metatable')]], 1, true), err)
    ok, err = pcall(pb.defaults, 'game.Nope')
    assert(not ok and err == [[bad argument #1 to 'defaults' (type not found)]], err)
    return true
  )"),
            "");
}

// Errors carry the caller's location; errors about the value given to encode are its argument
// errors. Offsets count from 1; a type mismatch is reported after the tag.
TEST_F(PbTest, EncodeAndDecodeErrorsAreLuaErrors) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"pb.encode('game.Nope', {})",
       "bad argument #1 to 'encode' (type 'game.Nope' does not exists)"},
      {"pb.decode('game.Nope', '')",
       "bad argument #1 to 'decode' (type 'game.Nope' does not exists)"},
      {"pb.encode('game.Player', 5)", "bad argument #2 to 'encode' (table expected, got number)"},
      {"pb.encode('game.Player')", "bad argument #2 to 'encode' (table expected, got no value)"},
      {"pb.decode('game.Player', '\\10\\5ab')",
       "type mismatch for field 'id' at offset 2, varint expected for type int32, got bytes"},
      {"pb.decode('game.Player', '\\37\\1\\2\\3\\4')",
       "type mismatch for repeated field 'scores' at offset 2, varint expected for type int32, got "
       "32bit"},
      {"pb.decode('game.Player', '\\14')",
       "type mismatch for field 'id' at offset 2, varint expected for type int32, got <unknown>"},
      {"pb.decode('game.Player', '\\8')", "invalid varint value at offset 2"},
      {"pb.decode('game.Player', '\\18\\5ab')", "unfinished bytes (len 5 at offset 3)"},
      {"pb.decode('game.Player', '\\18\\255')", "invalid bytes length: 0 (at offset 2)"},
      {"pb.decode('game.Player', '\\125\\1\\2')", "invalid fixed32 value at offset 2"},
      {"pb.encode('game.Player', {id = 'x'})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'id', got string)"},
      {"pb.encode('game.Player', {id = true})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'id', got boolean)"},
      {"pb.encode('game.Player', {id = 1.5})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'id', got string)"},
      {"pb.encode('game.Player', {big = 2^63})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'big', got string)"},
      {"pb.encode('game.Player', {name = {}})",
       "bad argument #2 to 'encode' (string expected for field 'name', got table)"},
      {"pb.encode('game.Player', {blob = 12})",
       "bad argument #2 to 'encode' (string expected for field 'blob', got number)"},
      {"pb.encode('game.Player', {ratio = {}})",
       "bad argument #2 to 'encode' (number expected for field 'ratio', got table)"},
      {"pb.encode('game.Player', {color = true})",
       "bad argument #2 to 'encode' (number/string expected at enum field 'color', got boolean)"},
      {"pb.encode('game.Player', {scores = 5})",
       "bad argument #2 to 'encode' (table expected at field 'scores', got number)"},
      {"pb.encode('game.Player', {scores = {1, 'x'}})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'scores', got string)"},
      {"pb.encode('game.Player', {stats = {hp = 'x'}})",
       "bad argument #2 to 'encode' (number/'#number' expected for field 'value', got string)"},
      {"pb.encode('game.Player', {stats = {[1] = 1}})",
       "bad argument #2 to 'encode' (string expected for field 'key', got number)"},
      {"pb.encode('game.Player', {items = {5}})",
       "bad argument #2 to 'encode' (table expected at field 'items', got number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(RunWithSchemas(std::string("return pcall(load([[return ") + c.call + "]], '=call'))"),
              "");
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_EQ(Str(2), std::string("call:1: ") + c.message);
  }
  // Limits and hook errors come out as they are.
  ASSERT_EQ(RunWithSchemas(R"(
    local t = {id = 1} t.next = t
    local ok, err = pcall(pb.encode, 'legacy.Old', t)
    assert(not ok and err == [[message 'legacy.Old' nested too deep (or a reference cycle)]], err)
    pb.hook('game.Item', function() error({code = 7}) end)
    pb.option('enable_hooks')
    ok, err = pcall(pb.decode, 'game.Player', pb.fromhex('2A 00'))
    pb.option('disable_hooks')
    assert(not ok and err.code == 7)
    return true
  )"),
            "");
}

// Encode takes values as loosely as scripts write them: integers wrap to the field's width,
// integral text of any form Lua reads counts, bools are truthiness, and a list ends at its
// first nil.
TEST_F(PbTest, EncodeConvertsAndWrapsValues) {
  struct Case {
    const char* table;
    const char* hex;
  };
  const Case cases[] = {
      {"{id = 1 << 31}", "08 80 80 80 80 F8 FF FF FF FF 01"},
      {"{id = (1 << 32) + 5}", "08 05"},
      {"{id = 0xFFFFFFFF}", "08 FF FF FF FF FF FF FF FF FF 01"},
      {"{id = ' 12'}", "08 0C"},
      {"{id = '1e2'}", "08 64"},
      {"{id = '0x10'}", "08 10"},
      {"{id = 3.0}", "08 03"},
      {"{f32 = -1}", "7D FF FF FF FF"},
      {"{f32 = 1 << 32}", ""},
      {"{delta = 1 << 31}", "58 FF FF FF FF 0F"},
      {"{big = '18446744073709551615'}", "48 FF FF FF FF FF FF FF FF FF 01"},
      {"{big = '#18446744073709551615'}", "48 FF FF FF FF FF FF FF FF FF 01"},
      {"{ubig = -1}", "50 FF FF FF FF FF FF FF FF FF 01"},
      {"{alive = 0}", "70 01"},
      {"{alive = 'false'}", "70 01"},
      {"{alive = false}", ""},
      {"{ratio = '0.5'}", "69 00 00 00 00 00 00 E0 3F"},
      {"{weight = '1e3'}", "95 01 00 00 7A 44"},
      {"{scores = {1, nil, 3}}", "22 01 01"},
      {"{items = {{id = 1}, nil, {id = 3}}}", "2A 02 08 01"},
      {"{color = 9}", "18 09"},
      {"{color = '#2'}", "18 02"},
      {"{name = 'a', [1] = 2, [1.5] = 3, extra = 4}", "12 01 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(
        RunWithSchemas(std::string("return pb.tohex(pb.encode('game.Player', ") + c.table + "))"),
        "");
    EXPECT_EQ(Str(1), c.hex);
  }
}

// Decode and encode allow the same nesting, 100 messages, so a decoded table encodes again.
TEST_F(PbTest, DecodeAndEncodeNestAsDeepAsEachOther) {
  ASSERT_EQ(RunWithSchemas(R"(
    local function chain(messages)
      local bytes, t = '', {id = 1}
      for _ = 2, messages do
        bytes = require('pb.buffer').pack('vs', 7 << 3 | 2, bytes)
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
    for name, basename, kind in pb.types() do
      if not name:find('^%.google%.') then seen[#seen + 1] = name .. ' ' .. basename .. ' ' .. kind end
    end
    local a, b, c = pb.type('game.Player')
    local fields = {}
    for name, number, type, default, label in pb.fields('legacy.Old') do
      fields[#fields + 1] = table.concat({name, number, type, tostring(default), label}, ' ')
    end
    return table.concat(seen, ','), a .. ' ' .. b .. ' ' .. c, select('#', pb.type('game.Nope')),
           table.concat(fields, ','), Info(pb.field('game.Player', 'scores')), Info(pb.field('game.Player', 'stats')),
           Info(pb.field('game.Player', 8)), Info(pb.field('game.Color', 'GREEN')),
           select('#', pb.types()(nil, 'not-exists'))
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
            "id 1 int32 nil optional,name 2 string anon optional,kind 3 .legacy.Kind B optional,"
            "plain 4 int32 nil repeated,packed 5 int32 nil packed,when 6 int64 -5 optional,"
            "next 7 .legacy.Old nil optional");
  EXPECT_EQ(Str(5), "scores 4 int32 nil packed");
  EXPECT_EQ(Str(6), "stats 6 .game.Player.StatsEntry nil repeated");
  EXPECT_EQ(Str(7), "phone 8 int64 nil optional contact 0");
  EXPECT_EQ(Str(8), "GREEN 1 .game.Color nil optional");
  EXPECT_EQ(lua_tointeger(L, 9), 0);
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
    local ok2, err2 = pcall(q.load, q, 'syntax = "proto3"; import "missing.proto"; message M { int32 a = 1; }', 'm.proto')
    local ok3, err3 = pcall(q.compile, q, 'syntax = "proto3"; message M { int32 a = 1 }', 'bad.proto')
    assert(pb.type('game.Player'), 'failed loads keep what was loaded')
    pb.clear('game.Item')
    assert(pb.type('game.Item') == nil and pb.type('game.Player'))
    -- a field whose type is gone is skipped on decode and on encode
    local t = pb.decode('game.Player', pb.fromhex('2A 02 08 01 08 07'))
    assert(#t.items == 0 and t.id == 7)
    local e_bytes = pb.encode('game.Player', {id = 1, items = {{}}})
    pb.clear('game.Player', 'name')
    assert(pb.field('game.Player', 'name') == nil)
    assert(select('#', pb.clear('game.Nope')) == 0 and select('#', pb.clear('game.Player', 'nope')) == 0)
    pb.clear()
    return ok0, pos0 == #set + 1, ok1, pos1, ok4, pos4 == #set + 1, ok2, err2, ok3, err3,
           pb.tohex(e_bytes), pb.type('game.Player') == nil
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_TRUE(lua_toboolean(L, 2));
  EXPECT_FALSE(lua_toboolean(L, 3));
  EXPECT_EQ(lua_tointeger(L, 4), 1);
  EXPECT_FALSE(lua_toboolean(L, 5));
  EXPECT_TRUE(lua_toboolean(L, 6));
  EXPECT_FALSE(lua_toboolean(L, 7));
  EXPECT_EQ(Str(8),
            "module load error: missing.proto\n\tmissing.proto: No such file or directory\n"
            "\t./missing.proto: No such file or directory");
  EXPECT_FALSE(lua_toboolean(L, 9));
  EXPECT_EQ(Str(10), "bad.proto:1:44: Expected \";\".");
  EXPECT_EQ(Str(11), "08 01");
  EXPECT_TRUE(lua_toboolean(L, 12));
}

TEST_F(PbTest, LoadingIsAdditiveAndAllowsUnresolvedTypes) {
  ASSERT_EQ(Run(R"(
    local pb, protoc = require 'pb', require 'protoc'
    -- A refers to B, which is not loaded yet
    local p = protoc.new()
    local b_set = assert(p:compile('syntax = "proto3"; package u; message B { int32 v = 1; }', 'b.proto'))
    local a_set = assert(p:compile('syntax = "proto3"; package u; import "b.proto"; message A { u.B b = 1; int32 n = 2; }', 'a.proto'))
    -- the compiled set of a.proto holds only that file, so u.B is not loaded
    assert(pb.load(a_set))
    local t0 = pb.decode('u.A', pb.fromhex('0A 02 08 05 10 03'))
    local name0, _, type0 = pb.field('u.A', 'b')
    assert(pb.load(b_set))
    local t1 = pb.decode('u.A', pb.fromhex('0A 02 08 05 10 03'))
    -- redefining a type merges: the old field stays, the new one is added
    assert(protoc.new():load('syntax = "proto3"; package u; message B { string w = 2; }', 'b2.proto'))
    local t2 = pb.decode('u.B', pb.encode('u.B', {v = 1, w = 'x'}))
    -- until then u.B was an empty placeholder message
    return next(t0.b) == nil and t0.n == 3, type0, t1.b.v, t2.v, t2.w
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
    assert(pb.hook('game.Item', function(t, name) seen[#seen + 1] = t.id .. tostring(name) t.hooked = true return t end) == nil)
    local bytes = pb.encode('game.Player', {items = {{id = 1}, {id = 2}}})
    assert(pb.decode('game.Player', bytes).items[1].hooked == nil, 'hooks are off by default')
    pb.option('enable_hooks')
    local t = pb.decode('game.Player', bytes)
    assert(t.items[1].hooked and t.items[2].hooked and seen[1] == '1nil' and #seen == 2)
    -- a hook's result replaces the table; nil keeps it
    pb.hook('game.Item', function(t) return t.id end)
    assert(pb.decode('game.Player', bytes).items[2] == 2)
    pb.hook('game.Item', function() error('bad item') end)
    local ok, err = pcall(pb.decode, 'game.Player', bytes)
    assert(not ok and err:find('bad item'), err)
    pb.option('disable_hooks')
    -- encode hooks turn script values into tables
    pb.encode_hook('game.Item', function(v) if type(v) == 'number' then return {id = v} end end)
    pb.option('enable_enchooks')
    assert(pb.encode('game.Player', {items = {1, {id = 2}}}) == bytes)
    -- no types can change while encoding
    pb.encode_hook('game.Item', function(v) pb.clear() return v end)
    ok, err = pcall(pb.encode, 'game.Player', {items = {{id = 1}}})
    assert(not ok and err:find('cannot change types during an encode or decode'), err)
    assert(pb.type('game.Item'))
    -- hooks of enum types run for each value
    pb.encode_hook('game.Color', function(v) return v == 'sky' and 'BLUE' or v end)
    assert(pb.encode('game.Player', {color = 'sky'}) == pb.encode('game.Player', {color = 2}))
    pb.option('disable_enchooks')
    pb.hook('game.Color', function(v) return {name = v} end)
    pb.option('enable_hooks')
    assert(pb.decode('game.Player', pb.encode('game.Player', {color = 2})).color.name == 'BLUE')
    pb.option('disable_hooks')
    -- zero values of proto3 fields: skipped unless asked for
    local zero = pb.tohex(pb.encode('game.Player', {id = 0, name = ''}))
    pb.option('encode_default_values')
    local zero2 = pb.tohex(pb.encode('game.Player', {id = 0, name = ''}))
    pb.option('no_encode_default_values')
    -- declaration order by default, field numbers with encode_order
    pb.load(protoc.new():compile('syntax = "proto3"; message O { int32 b = 2; int32 a = 1; }', 'o.proto'))
    local declared = pb.tohex(pb.encode('O', {a = 1, b = 2}))
    pb.option('encode_order')
    local ordered = pb.tohex(pb.encode('O', {a = 1, b = 2}))
    pb.option('no_encode_order')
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
    pb.option('decode_default_array')
    pb.option('decode_default_message')
    local t = pb.decode('legacy.Old', '')
    -- a recursive type is made up once
    assert(type(t.plain) == 'table' and #t.plain == 0 and type(t.next) == 'table' and t.next.next == nil)
    local p = protoc.new()
    assert(p:load('syntax = "proto3"; message N3 { N2 nest = 1; } message N2 { N1 nest = 1; } message N1 { int32 v = 1; }', 'n.proto'))
    t = pb.decode('N3', '')
    assert(t.nest.nest.v == 0, 'absent messages are made up all the way down')
    pb.option('no_decode_default_array')
    pb.option('no_decode_default_message')
    -- the metatables of decoded maps and lists
    local mapmeta, listmeta = {}, {}
    assert(pb.defaults('*map', mapmeta) == nil and pb.defaults('*array', listmeta) == nil)
    t = pb.decode('game.Player', pb.encode('game.Player', {scores = {1}, stats = {a = 1}}))
    assert(getmetatable(t.scores) == listmeta and getmetatable(t.stats) == mapmeta)
    assert(getmetatable(pb.decode('game.Player', '').items) == listmeta)
    pb.defaults('*map', nil)
    pb.defaults('*array', nil)
    assert(getmetatable(pb.decode('game.Player', '').items) == nil)
    pb.option('use_default_metatable')
    t = pb.decode('legacy.Old', pb.encode('legacy.Old', {id = 3}))
    assert(rawget(t, 'name') == nil and t.name == 'anon' and t.id == 3)
    assert(getmetatable(t) == pb.defaults('legacy.Old'))
    -- a table given to defaults replaces the type's default table, read through its __index
    pb.defaults('legacy.Old', {name = 'someone'})
    assert(pb.decode('legacy.Old', '').name == nil)
    local own = {name = 'someone'}
    own.__index = own
    pb.defaults('legacy.Old', own)
    assert(pb.decode('legacy.Old', '').name == 'someone')
    pb.option('auto_default_values')
    return true
  )"),
            "");
}

// buffer.pack / slice.unpack called on the modules work on strings; pb.pack / pb.unpack take
// a message's field values in field-number order.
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
      {"vv#", "1, 2, 2", "01 01 02"},
      {"vv#", "1, 2, 1", "02 01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(
        Run(std::string(
                "require 'pb'\nlocal buffer = require 'pb.buffer'\nlocal bytes = buffer.pack('") +
            c.format + "', " + c.values + ")\nreturn require('pb').tohex(bytes), bytes"),
        "");
    EXPECT_EQ(Str(1), c.hex);
  }
  ASSERT_EQ(RunWithSchemas(R"(
    local buffer, slice = require 'pb.buffer', require 'pb.slice'
    local bytes = buffer.pack('vijsfFbd', 150, -1, -2, 'ab', 1.5, 0.25, true, 7)
    local a, b, c, d, e, f, g, h = slice.unpack(bytes, 'vijsfFbd')
    assert(a == 150 and b == -1 and c == -2 and d == 'ab' and e == 1.5 and f == 0.25 and g == true and h == 7)
    -- cursors: @ gives the position, * seeks to one, + moves by a count
    assert(select(2, slice.unpack('\255\1', 'v@')) == 3)
    local x, y = slice.unpack(buffer.pack('vv', 1, 2), 'v*v', 1)
    assert(x == 1 and y == 1)
    local z = slice.unpack('abcdef', '+c', 2, 3)
    assert(z == 'cde', z)
    -- reading past the end gives nil
    local v1, v2 = slice.unpack('\1', 'vv')
    assert(v1 == 1 and v2 == nil and slice.unpack('', 's') == nil and slice.unpack('ab', 'd') == nil)
    local ok3, e3 = pcall(buffer.pack, 'v', 'x')
    local ok4, e4 = pcall(buffer.pack, 'z', 1)
    local ok5, e5 = pcall(buffer.pack, 'v v', 1, 2)
    local ok6, e6 = pcall(buffer.pack, '#', 5)
    -- messages from field values in number order, nil leaving a field out
    local m = pb.pack('legacy.Old', 3, nil, 'A')
    assert(m == pb.encode('legacy.Old', {id = 3, kind = 'A'}))
    local into = buffer.new('x')
    assert(pb.pack('legacy.Old', into, 1) == into and into:result() == 'x\8\1')
    local id, name, kind = pb.unpack('legacy.Old', m)
    assert(id == 3 and name == nil and kind == 'A')
    local pid, pname = pb.unpack('game.Player', pb.encode('game.Player', {id = 4}))
    assert(pid == 4 and pname == '')
    return e3, e4, e5, e6
  )"),
            "");
  EXPECT_EQ(Str(1), "integer format error: 'x'");
  EXPECT_NE(Str(2).find("(invalid formater: 'z')"), std::string::npos) << Str(2);
  EXPECT_NE(Str(3).find("(invalid formater: ' ')"), std::string::npos) << Str(3);
  EXPECT_EQ(Str(4), "encode bytes failed");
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
  EXPECT_EQ(Str(1), "-1 -1 1 -2 -5 1.5 -0.5 4294967295");
  EXPECT_EQ(Str(2), "abcd");
  EXPECT_EQ(Str(3), "/nonexistent/x: No such file or directory");
  ASSERT_EQ(Run(R"(
    local pb = require 'pb'
    local buffer, slice, conv = require 'pb.buffer', require 'pb.slice', require 'pb.conv'
    -- delete empties a buffer or slice, which stay usable
    local b = buffer.new('abc')
    b:delete()
    assert(#b == 0 and b:pack('v', 1):result() == '\1')
    local s = slice.new('abc')
    s:reset('\1\2')
    assert(s:unpack('v') == 1)
    s:reset('\1\2\3', 2)
    assert(s:unpack('v') == 2)
    s:delete()
    assert(#s == 0)
    -- level 0 is the current level; enter wants a length prefix; leave no further than the top
    s = slice.new('\2\1\1')
    s:enter()
    local pos, start, stop = s:level(0)
    assert(pos == 2 and start == 2 and stop == 3)
    local ok, err = pcall(s.leave, s, 3)
    assert(not ok and err:find('level (3) exceed max level 2', 1, true), err)
    ok, err = pcall(slice.new('\255').enter, slice.new('\255'))
    assert(not ok and err:find('bytes wireformat expected at offset 1', 1, true), err)
    ok, err = pcall(buffer.new, 12)
    assert(not ok and err:find('string/buffer/slice expected, got number', 1, true), err)
    -- conversions take text as encode does
    assert(conv.encode_int32(0x123FFFFFFFE) == -2 and conv.encode_sint32('---1') == 1)
    ok, err = pcall(conv.encode_sint64, true)
    assert(not ok and err:find('number/string expected, got boolean', 1, true), err)
    ok, err = pcall(conv.encode_sint64, '@xyz')
    assert(not ok and err:find("integer format error: '@xyz'", 1, true), err)
    return select('#', require('pb.io').read('/nonexistent/x'))
  )"),
            "");
  EXPECT_EQ(lua_tointeger(L, 1), 3);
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
    -- zero or less leaves nothing
    local deep = slice.new('\2\1\0')
    deep:enter()
    local _, after_none = deep:leave(math.mininteger)
    local _, after_all = deep:leave(2)
    out[#out + 1] = after_none .. ',' .. after_all
    -- seeks by any integer end at the ends of the level
    local seek = slice.new('abc')
    local seen = {}
    for _, step in ipairs({{'*', math.maxinteger}, {'+', math.mininteger}, {'+', 1},
                           {'+', math.maxinteger}, {'*', math.mininteger}, {'*', 2}}) do
      seek:unpack(step[1], step[2])
      seen[#seen + 1] = (seek:level(1))
    end
    out[#out + 1] = table.concat(seen, ',') .. ',' .. slice.unpack('abc', '+c', math.maxinteger, 0)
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
    p.include_imports = true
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
    -- texts without a name are not kept, so both load
    assert(p:load('syntax = "proto3"; message A1 { int32 a = 1; }'))
    assert(p:load('syntax = "proto3"; message A2 { int32 a = 1; }'))
    local both = pb.type('A1') ~= nil and pb.type('A2') ~= nil
    -- without include_imports only the file itself is loaded: its imports' types are
    -- placeholders, empty messages
    pb.clear()
    local q = protoc.new()
    assert(q:load('syntax = "proto3"; package c; message Pos { sint32 x = 1; }', 'common.proto'))
    pb.clear()
    assert(q:load('syntax = "proto3"; import "common.proto"; message Unit { c.Pos at = 1; }', 'unit.proto'))
    local empty = pb.encode('Unit', {at = {x = 5}})
    return pb.tohex(bytes), t.at.x, t.at.y, t.path[1].x, ok, err, both, select('#', pb.loadfile('/nonexistent/x.pb')),
           pb.tohex(empty)
  )"),
            "");
  EXPECT_EQ(Str(1), "0A 04 08 01 10 04 12 02 08 06");
  EXPECT_EQ(lua_tointeger(L, 2), -1);
  EXPECT_EQ(lua_tointeger(L, 3), 2);
  EXPECT_EQ(lua_tointeger(L, 4), 3);
  EXPECT_FALSE(lua_toboolean(L, 5));
  EXPECT_EQ(Str(6), "/nonexistent/x.pb: No such file or directory");
  EXPECT_TRUE(lua_toboolean(L, 7));
  EXPECT_EQ(lua_tointeger(L, 8), 3);  // nil, the reason and the errno
  EXPECT_EQ(Str(9), "0A 00");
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
    assert(p.paths[1] == '' and p.paths[2] == '.' and #p.paths == 2)
    p:addpath(')" +
                dir.string() + R"(')
    p.include_imports = true
    assert(p:loadfile('top.proto'))
    local t = pb.decode('p.Top', pb.encode('p.Top', {b = {v = 9}}))
    local q = protoc.new()
    q.paths = {')" +
                dir.string() + R"('}
    local ok, err = pcall(q.load, q, 'syntax = "proto3"; import "../x.proto"; message M {}', 'm.proto')
    local ok2, err2 = pcall(q.loadfile, q, 'nope.proto')
    q.note = 'kept'
    -- on the module itself, each call has a fresh compiler
    local imported = {}
    local r = protoc.new()
    r.paths = q.paths
    r.on_import = function(info) imported[#imported + 1] = info.name end
    local parsed = r:parsefile('top.proto')
    return t.b.v, ok, err, ok2, err2, q.note, parsed.message_type[1].field[1].type_name,
           table.concat(imported, ','), r.loaded['top.proto'] ~= nil
  )"),
            "");
  EXPECT_EQ(lua_tointeger(L, 1), 9);
  EXPECT_FALSE(lua_toboolean(L, 2));
  // import names may not leave the paths
  EXPECT_EQ(Str(3), "module load error: ../x.proto\n\t" + dir.string() +
                        "/../x.proto: No such file or directory");
  EXPECT_FALSE(lua_toboolean(L, 4));
  EXPECT_EQ(Str(5), "module load error: nope.proto\n\t" + dir.string() +
                        "/nope.proto: No such file or directory");
  EXPECT_EQ(Str(6), "kept");
  EXPECT_EQ(Str(7), ".p.Base");
  EXPECT_EQ(Str(8), "sub/base.proto");
  EXPECT_TRUE(lua_toboolean(L, 9));
  fs::remove_all(dir);
}

TEST_F(PbTest, HexHelpers) {
  ASSERT_EQ(Run(R"(
    local pb = require 'pb'
    return pb.tohex('\0\1\171\255'), pb.tohex('abcd', 2, 3), pb.fromhex('61 62\n6a'),
           pb.fromhex('012'), pb.fromhex('0g'), pb.fromhex('61zz62')
  )"),
            "");
  EXPECT_EQ(Str(1), "00 01 AB FF");
  EXPECT_EQ(Str(2), "62 63");
  EXPECT_EQ(Str(3), "abj");
  EXPECT_EQ(Str(4), "\x01");  // up to the first character that is not a digit, pairs only
  EXPECT_EQ(Str(5), "");
  EXPECT_EQ(Str(6), "a");
}

}  // namespace
}  // namespace kiln::luamod
