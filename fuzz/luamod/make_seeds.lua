-- Writes fuzz/luamod/seeds: valid inputs for each mode of the luamod fuzzer. Runs under lua5.4
-- with the built modules (see make_seeds.sh). The schemas of mode 2 come from the driver itself,
-- and every seed is run through the driver once, so a seed that breaks a check fails here.
-- Usage: lua5.4 make_seeds.lua MODULE_DIR FUZZ_DIR
local module_dir, fuzz_dir = ...
package.cpath = module_dir .. '/?.so;' .. package.cpath

local run = assert(loadfile(fuzz_dir .. '/driver.lua'))(function(message) error(message, 0) end)
local json = require 'rapidjson'
local pb = require 'pb'
local protoc = require 'protoc'

local seeds = {}
local function seed(name, mode, bytes)
  seeds[#seeds + 1] = {name, string.char(mode) .. bytes}
end

-- mode 0 and 1: JSON texts
local doc = json.encode({a = 7, b = 'caf\u{e9}', c = {1, 2.5, -3}, d = {x = json.null, y = {}},
                         e = json.array(), f = true, ['k/~'] = 'esc'}, {sort_keys = true})
seed('json-object', 0, doc)
seed('json-numbers', 0, '[0,-0,-0.0,1e-300,9223372036854775807,-9223372036854775808,' ..
                        '18446744073709551616,3.0,0.1,"\\ud83d\\ude00\\u0000"]')
seed('json-nested', 0, string.rep('[', 200) .. string.rep(']', 200))
seed('document', 1, doc)
seed('document-array', 1, ' [ "s", {"a": 1, "b": "short"}, [1, 2], null ] \n')

-- mode 2: pb messages (the header byte after the mode picks the type and the options)
local leaf = {a = -5, s = 'leaf', b = '\0\1\255', k = 'TWO'}
local node = {
  i32 = -1, i64 = math.mininteger, u32 = 4294967295, u64 = -1, s32 = -2, s64 = 1 << 40,
  f32 = 7, f64 = 8, sf32 = -9, sf64 = -10, fl = 1.5, db = -0.25, ok = true, name = 'node',
  data = '\0\0', kind = 'NEG', leaf = leaf, child = {i32 = 1, child = {name = 'deep'}},
  packed = {1, -1, 300}, unpacked = {-3, 0, 3}, leaves = {leaf, {a = 1}}, names = {'a', ''},
  kinds = {'ONE', 7}, dbls = {0.5, -1e300}, fx = {1, 2}, by_name = {x = leaf, y = {}},
  by_id = {[-7] = 'minus', [1 << 50] = 'big'}, flags = {[true] = 'ONE', [false] = 'NONE'},
  blobs = {[3] = '\1\2'}, number = 42, maybe = 0, bools = {true, false, true},
  tree = {[-1] = {name = 'sub', tree = {[2] = {}}}},
}
-- The driver loaded its schemas into the current registry.
seed('pb-node', 2, '\0' .. pb.encode('fz.Node', node))
seed('pb-node-options', 2, '\86' .. pb.encode('fz.Node', {text = 'hi', leaf = {}, packed = {5}}))
seed('pb-node-unpacked', 2, '\0' .. require('pb.buffer').pack('vvvvs', 19 << 3, 1, 19 << 3, 2,
                                               pb.encode('fz.Leaf', leaf)))
seed('pb-rec', 2, '\1' .. pb.encode('old.Rec', {id = 1, plain = {1, 2}, packed = {3, 4}, kind = 'A',
                                                next = {id = 2, raw = 'r'}}))

-- mode 3: FileDescriptorSets
local p = protoc.new()
p.proto3_optional = true
p.include_imports = true
local schema = [[
  syntax = "proto2";
  package fds;
  enum Color { RED = 0; GREEN = 1; BLUE = 2; }
  message Item {
    optional int32 id = 1 [default = 3];
    optional string name = 2 [default = "x\\101"];
    optional bytes blob = 3 [default = "\\001\\x7f"];
    optional Color color = 4 [default = BLUE];
    repeated int64 big = 5 [packed = true];
    map<string, Item> children = 6;
    oneof pick { double d = 7; Item other = 8; }
    optional float f = 9 [default = -1.5];
    optional uint64 u = 10 [default = 18446744073709551615];
    message Inner { enum E { A = 1; } optional E e = 1; }
    optional Inner inner = 11;
  }
]]
local set = assert(p:compile(schema, 'fds.proto'))
seed('fds-proto2', 3, '\0' .. set)
seed('fds-options', 3, '\133' .. assert(p:compile([[
  syntax = "proto3"; package three; import "fds.proto";
  message Wrap { fds.Item item = 1; repeated fixed32 colors = 2; optional sint64 z = 3;
                 map<int32, string> names = 4; }
]], 'three.proto')))

-- mode 4: a header of slice/unpack steps (its length first), then the data
local data = pb.encode('fz.Node', {leaf = leaf, packed = {1, 2, 3}, name = 'slice'})
local steps = string.char(2, 1, 3, 1, 2, 5, 4, 1, 0x78, 6, 0x79, 0x7b, 0, 2, 0, 18, 12, 3, 0xf3,
                          9, 0x78, 0x7a, 8, 1, 0x78, 0xfb, 10, 1, 4, 14, 11, 0, 0x80)
seed('slice', 4, string.char(#steps) .. steps .. data)

-- mode 5: .proto text
seed('protoc', 5, schema)
seed('protoc-proto3', 5, [[
  syntax = "proto3";
  package p3;
  message A { oneof o { int32 x = 1; string y = 2; } map<string, A> m = 3; repeated A r = 4; }
]])

for _, s in ipairs(seeds) do
  run(s[2]:byte(1), s[2]:sub(2))
  local f = assert(io.open(fuzz_dir .. '/seeds/' .. s[1], 'wb'))
  f:write(s[2])
  f:close()
end
print(#seeds .. ' seeds written')
