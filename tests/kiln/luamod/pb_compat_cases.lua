-- What scripts written for the public "pb" and "protoc" modules see, as a table of cases: a
-- chunk and the text of what it returns (or of its error, after "error: "). Run by Debian's
-- lua5.4 with the folder of pb.so and protoc.so as its argument, and by the client's Lua machine,
-- which has the modules built in; either way it raises listing the cases that differ.
if arg and arg[1] then package.cpath = arg[1] .. '/?.so;' .. package.cpath end
local pb = require 'pb'
local protoc = require 'protoc'
local buffer, slice, conv = require 'pb.buffer', require 'pb.slice', require 'pb.conv'

-- A value as text: tables with their keys sorted, strings quoted, bytes above 0x7E escaped.
local function show(v, depth)
  depth = depth or 0
  if type(v) == 'string' then
    return '"' .. v:gsub('[^\32-\126]', function(c) return string.format('\\%d', c:byte()) end) .. '"'
  end
  if type(v) ~= 'table' or depth > 8 then return tostring(v) end
  local keys = {}
  for k in next, v do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k], depth + 1) end
  return '{' .. table.concat(parts, ',') .. '}'
end

local function results(...)
  local t = table.pack(...)
  local parts = {}
  for i = 1, t.n do parts[i] = show(t[i]) end
  return table.concat(parts, ' ')
end

local setup = [[
  syntax = "proto3";
  package t;
  enum Color { RED = 0; GREEN = 1; BLUE = 2; }
  message Item { int32 id = 1; }
  message P {
    int32 age = 1; uint32 u = 2; bool b = 3; float f = 4; string s = 5; repeated int32 r = 6;
    map<string, int32> m = 7; Color c = 8; int64 big = 9; repeated Item items = 10;
    oneof body { int32 foo = 11; string bar = 12; } Item i = 13; Dep d = 14;
  }
]]
local p = protoc.new()
p.unknown_type = true
assert(p:load(setup, 't.proto'))
assert(p:load([[
  syntax = "proto2";
  package t2;
  enum E { A = 1; B = 2; }
  message Q {
    optional int32 foo = 1; optional bool b1 = 2 [default = true]; optional E e = 3;
    optional E e2 = 4 [default = B]; required int32 req = 5; repeated int32 packs = 6 [packed = true];
    optional Q next = 7;
  }
]], 't2.proto'))

local function hex(s) return pb.tohex(s) end
local function set(file) return pb.encode('.google.protobuf.FileDescriptorSet', {file = {file}}) end
local function enc(v) return hex(pb.encode('t.P', v)) end
local function dec(h) return pb.decode('t.P', pb.fromhex(h)) end
-- The error of calling f, without the location of the case in front.
local function err(f)
  local ok, e = pcall(f)
  return ok and 'no error' or (tostring(e):gsub('^case %d+:%d+: ', ''))
end

local cases = {
  -- encode conversions
  {'enc{age = 1 << 31}', '"08 80 80 80 80 F8 FF FF FF FF 01"'},
  {'enc{age = (1 << 32) + 5}', '"08 05"'},
  {'enc{u = -1}', '"10 FF FF FF FF 0F"'},
  {'enc{big = "18446744073709551615"}', '"48 FF FF FF FF FF FF FF FF FF 01"'},
  {'enc{age = " 12"}, enc{age = "1e2"}', '"08 0C" "08 64"'},
  {'enc{b = 0}, enc{b = "true"}', '"18 01" "18 01"'},
  {'enc{f = "0.5"}', '"25 00 00 00 3F"'},
  {'enc{c = 123}, enc{c = "1"}, enc{c = 1.5}', '"40 7B" "40 01" "40 01"'},
  {'enc{r = {1, nil, 3}}', '"32 01 01"'},
  {'enc{d = {x = 1}}', '"72 00"'},
  {'hex(pb.encode("t2.Q", {req = 1, packs = {}, e = 9}))', '"18 09 28 01 32 00"'},
  {'select(2, pcall(pb.encode, "t.P", {age = 1.5}))',
   [["bad argument #2 to 'encode' (number/'#number' expected for field 'age', got string)"]]},
  {'select(2, pcall(pb.encode, "t.P", {s = 12}))',
   [["bad argument #2 to 'encode' (string expected for field 's', got number)"]]},
  {'select(2, pcall(pb.encode, "t.P", {c = true}))',
   [["bad argument #2 to 'encode' (number/string expected at enum field 'c', got boolean)"]]},
  {'select(2, pcall(pb.encode, "t.P", {c = "PINK"}))',
   [["bad argument #2 to 'encode' (can not encode unknown enum 'PINK' at field 'c')"]]},
  {'select(2, pcall(pb.encode, "t.P", {items = true}))',
   [["bad argument #2 to 'encode' (table expected at field 'items', got boolean)"]]},
  {'select(2, pcall(pb.encode, "t.P", {m = {[1] = 1}}))',
   [["bad argument #2 to 'encode' (string expected for field 'key', got number)"]]},
  {'select(2, pcall(pb.encode, "Foo", {}))',
   [["bad argument #1 to 'encode' (type 'Foo' does not exists)"]]},
  {'local b = buffer.new("x") return pb.encode("t.P", {age = 1}, b) == b, b:result()', 'true "x\\8\\1"'},
  -- lenient decode, empty lists, oneofs, messages given twice
  {'dec""', '{age=0,b=false,big=0,c="RED",f=0.0,items={},m={},r={},s="",u=0}'},
  {'dec"08 05 F0 FF FF FF FF FF FF FF FF 01 01".age', '5'},
  {'dec"08 05 00 08 06".age, dec"F2 FF FF FF FF 01 FF".age, dec"7D".age', '5 0 0'},
  {'dec"52 04 03 0A 01 01".items[1].id', '0'},
  {'dec"32 00".r', '{}'},
  {'local t = dec"58 00 62 00" return t.foo, t.bar, t.body', '0 "" "bar"'},
  {'local t = dec"6A 02 08 01 6A 00" return t.i.id', '0'},
  {'dec"72 02 08 01".d', '{}'},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"2A 01"))', '"unfinished bytes (len 1 at offset 3)"'},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"2A FF"))', '"invalid bytes length: 0 (at offset 2)"'},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"2A"))', '"invalid bytes length: 0 (at offset 2)"'},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"28 01"))',
   [["type mismatch for field 's' at offset 2, bytes expected for type string, got varint"]]},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"38 01"))',
   [["type mismatch for repeated field 'm' at offset 2, bytes expected for type message, got varint"]]},
  {'select(2, pcall(pb.decode, "t.P", pb.fromhex"0E"))',
   [["type mismatch for field 'age' at offset 2, varint expected for type int32, got <unknown>"]]},
  {'pb.decode("t.P", slice.new(pb.fromhex"08 07")).age, pb.decode("t.P", buffer.new(pb.fromhex"08 08")).age',
   '7 8'},
  {'pb.decode("t.P", "", {age = 7}).age', '7'},
  {'pb.decode("t2.Q", "")', '{}'},
  -- defaults and options
  {'pb.option("use_default_values") local t = pb.decode("t2.Q", "") pb.option("auto_default_values") return t',
   '{b1=true,e2="B"}'},
  {'local d = pb.defaults("t2.Q") return rawget(d, "b1"), rawget(d, "foo"), d.__index == d', 'true nil true'},
  {'pb.option("use_default_metatable") local t = pb.decode("t2.Q", "") pb.option("no_default_values")' ..
       ' local u = pb.decode("t2.Q", "") pb.option("auto_default_values") return t.e2, rawget(t, "e2"), getmetatable(u)',
   '"B" nil nil'},
  {'pb.option("decode_default_message") local t = pb.decode("t2.Q", "") pb.option("no_decode_default_message")' ..
       ' return t.next', '{}'},
  {'select(2, pcall(pb.option, "bogus")):match("%(.*%)")', [["(invalid option 'bogus')"]]},
  {'select("#", pb.option("enum_as_name")), select("#", pb.clear("nope"))', '0 0'},
  {'select(2, pcall(pb.defaults, "nope"))', [["bad argument #1 to 'defaults' (type not found)"]]},
  -- loading descriptors
  {'pb.load(pb.fromhex"10 FF FF 01 0A 02 12 03")', 'false 8'},
  {'pb.load(pb.fromhex"0A 0F 22 0D 0A 01 4D 12 08 0A 01 66 1D 01 00 00 00")', 'false 14'},
  {'pb.load(set{name = "n.proto", message_type = {{name = "N1", field = {{number = 1, type = 5}}}}})', 'false 1'},
  {'pb.load(set{name = "n.proto", message_type = {{name = "N2", field = {{name = "m", number = 1, type = 11}}}}})',
   'false 1'},
  {'local ok = pb.load(set{name = "u.proto", message_type = {{name = "TU", field = {{name = "test_unknown", number = 1}}}}})' ..
       ' return ok, select(3, pb.field("TU", "test_unknown")), select(2, pcall(pb.encode, "TU", {test_unknown = 1})),' ..
       ' select(2, pcall(pb.decode, "TU", "\\8\\1"))',
   [[true "<unknown>" "bad argument #2 to 'encode' (unknown type <unknown>)" ]] ..
       [["type mismatch for field 'test_unknown' at offset 2, <unknown> expected for type <unknown>, got varint"]]},
  {'select("#", pb.loadfile("/nonexistent/x.pb"))', '3'},
  -- type information
  {'pb.type("Dep")', '".Dep" "Dep" "message"'},
  {'pb.field("t2.Q", "b1")', '"b1" 2 "bool" "true" "optional"'},
  {'pb.field("t2.Q", 5)', '"req" 5 "int32" nil "optional"'},
  {'select(6, pb.field("t.P", "bar"))', '"body" 0'},
  {'pb.field("t.Color", "GREEN")', '"GREEN" 1 ".t.Color" nil "optional"'},
  {'pb.enum("t.Color", "2"), select("#", pb.enum("t.Color", "7"))', '2 0'},
  {'select("#", pb.types()(nil, "not-exists"))', '0'},
  {'(pb.typefmt("F")), (pb.typefmt("sint64")), (pb.typefmt("32bit")), (pb.typefmt("t.P")), (pb.typefmt("??"))',
   '"double" "J" "d" "message" "!"'},
  {'local a, b, c, d, e = pb.unpack("t.P", pb.pack("t.P", 3)) return hex(pb.pack("t.P", 1, nil, true)), a, b, c, d, e',
   '"08 01 18 01" 3 0 false 0.0 ""'},
  {'return err(function() return pb.pack("t.P", "x") end)',
   [["bad argument #2 to 'pack' (number/'#number' expected for field 'age', got string)"]]},
  -- buffers, slices, conversions
  {'hex(buffer.pack("vvv", 1, 2, 3)), hex(buffer.new():pack("vv", 1, 2):pack("#", 2):result())',
   '"01 02 03" "01 01 02"'},
  {'{slice.unpack("\\255\\1", "v@")}, {slice.unpack("\\1\\2", "v*v", 1)}, slice.unpack("abcd", "+c", 1, 2)',
   '{1=255,2=3} {1=1,2=1} "bc"'},
  {'slice.unpack("\\1", "vv")', '1 nil'},
  {'local s = slice.new("abc") s:reset("\\5") return s:unpack("v")', '5'},
  {'local b = buffer.new("ab") b:delete() return #b, b:pack("v", 1):result()', '0 "\\1"'},
  -- pack's errors: values as encode converts them, format errors about argument 1 (the buffer of
  -- a method call)
  {'local b = buffer.new() return err(function() return b:pack("i", "x") end),' ..
       ' err(function() return buffer.pack("i", 1.5) end)',
   [["bad argument #2 to 'pack' (number/'#number' expected for type 'int32', got string)" ]] ..
       [["bad argument #2 to 'pack' (number/'#number' expected for type 'int32', got string)"]]},
  {'return err(function() return buffer.pack("v", "foo") end), err(function() return buffer.pack("v", 1.5) end),' ..
       ' err(function() return buffer.pack("v", 1e308) end)',
   [["integer format error: 'foo'" "integer format error: '1.5'" "integer format error: '1e+308'"]]},
  {'local b = buffer.new() return err(function() return b:pack("vv", 1) end),' ..
       ' err(function() return b:pack("s", 12) end), err(function() return b:pack("v", true) end),' ..
       ' err(function() return b:pack("f", {}) end)',
   [["bad argument #3 to 'pack' (number/string expected, got no value)" ]] ..
       [["bad argument #2 to 'pack' (string/buffer/slice expected, got number)" ]] ..
       [["bad argument #2 to 'pack' (number/string expected, got boolean)" ]] ..
       [["bad argument #2 to 'pack' (number expected for type 'float', got table)"]]},
  {'local b = buffer.new() return err(function() return b:pack("!") end), err(function() return b:pack(")") end),' ..
       ' err(function() return buffer.pack("(v", 1) end), err(function() return b:pack("v v", 1, 2) end)',
   [["calling 'pack' on bad self (invalid formater: '!')" "calling 'pack' on bad self (unexpected ')' in format)" ]] ..
       [["bad argument #1 to 'pack' (unmatch '(' in format)" "calling 'pack' on bad self (invalid formater: ' ')"]]},
  {'return err(function() return buffer.new(true) end), err(function() return buffer.new(12) end),' ..
       ' err(function() return slice.new(true) end)',
   [["bad argument #1 to 'new' (string/buffer/slice expected, got boolean)" ]] ..
       [["bad argument #1 to 'new' (string/buffer/slice expected, got number)" ]] ..
       [["bad argument #1 to 'new' (string/buffer/slice expected, got boolean)"]]},
  {'return err(function() return buffer.new():pack("#", 5) end), err(function() return conv.encode_sint64("@xyz") end)',
   [["encode bytes failed" "integer format error: '@xyz'"]]},
  {'pb.fromhex("012"), pb.fromhex("0g")', '"\\1" ""'},
  {'buffer.fromhex("61 62"), slice.fromhex("6"), buffer.new("x"):fromhex("79"):result()', '"ab" "" "xy"'},
  {'hex(buffer.pack("f", "1.5"))', '"00 00 C0 3F"'},
  {'conv.encode_int32(-1), conv.encode_int32(0xFFFFFFFF), conv.encode_int32(0x123FFFFFFFE)', '-1 -1 -2'},
  {'conv.encode_sint32("---1")', '1'},
  {'local s = pb.state() s:setdefault() return pb.state() == s', 'true'},
  -- the compiler
  {'pb.type(".google.protobuf.FileDescriptorSet")', '".google.protobuf.FileDescriptorSet" "FileDescriptorSet" "message"'},
  {'protoc:load("syntax = \\"proto3\\"; message ML { int32 a = 1; }", "ml.proto")', 'true 38'},
  {'type(protoc:compile("syntax = \\"proto3\\"; message MC { int32 a = 1; }"))', '"string"'},
  {'select(2, pcall(protoc.compile, protoc, "message X { Nope y = 1; }"))',
   [["<input>:1:13: Expected "required", "optional", or "repeated"."]]},
  {'select(2, pcall(protoc.load, protoc, "syntax = \\"proto3\\"; message O3 { optional int32 a = 1; }"))',
   [["<input>: proto3 disallow 'optional' label"]]},
  {'local q = protoc.new() q.proto3_optional = true return q:load("syntax = \\"proto3\\"; message O4 { optional int32 a = 1; }")',
   'true 48'},
  {'select(2, pcall(protoc.load, protoc, "syntax = \\"proto3\\"; import \\"zz.proto\\"; message Z1 {}", "z1.proto"))',
   [["module load error: zz.proto\10\9zz.proto: No such file or directory\10\9./zz.proto: No such file or directory"]]},
  {'local q = protoc.new() q.unknown_import = "^z" return q:load("syntax = \\"proto3\\"; import \\"zz.proto\\"; message Z2 {}", "z2.proto")',
   'true 37'},
  {'local q = protoc.new() q.unknown_type = function(self, name) return ".t.Item", "message" end' ..
       ' q:load("syntax = \\"proto3\\"; message U1 { Later x = 1; }", "u1.proto") return (select(3, pb.field("U1", "x")))',
   '".t.Item"'},
  {'select(2, pcall(protoc.load, protoc, "syntax = \\"proto3\\"; message U2 { Later x = 1; }"))',
   [["<input>:1:33: "Later" is not defined."]]},
  {'local t = protoc:parse("syntax = \\"proto3\\"; package k; message X { repeated int32 a = 1; }", "x.proto")' ..
       ' return t.name, t.package, t.message_type[1].field[1].label, t.message_type[1].field[1].type',
   '"x.proto" "k" 3 5'},
  {'local q = protoc.new() q:load("syntax = \\"proto3\\"; message D1 { int32 a = 1; }", "d1.proto")' ..
       ' return select(2, pcall(q.load, q, "syntax = \\"proto3\\"; message D1 { int32 b = 2; }", "d2.proto"))',
   [["d2.proto: type .D1 already defined"]]},
  {'local q = protoc.new() q:addpath("somewhere") q:load("syntax = \\"proto3\\"; message R1 { int32 a = 1; }", "r1.proto")' ..
       ' local had = q.loaded["r1.proto"] ~= nil q:reset() return q.paths[3], had, next(q.loaded)',
   '"somewhere" true nil'},
  {'protoc.new().paths', '{1="",2="."}'},
  -- a parsed file table given for a missing import is compiled as that file, its own type names
  -- resolved; without include_imports its types are placeholders named as it says
  {'local function given(self, name) return {name = name, package = "gv", message_type = {{name = "GivenMsg",' ..
       ' field = {{name = "v", number = 1, label = 1, type = 5}, {name = "w", number = 2, label = 1, type_name = "GivenMsg"}}}}} end' ..
       ' local q, q2 = protoc.new(), protoc.new() q.include_imports = true q.unknown_import = given q2.unknown_import = given' ..
       ' q:load("syntax = \\"proto3\\"; import \\"given.proto\\"; message UsesGiven { gv.GivenMsg g = 1; }", "ug.proto")' ..
       ' q2:load("syntax = \\"proto3\\"; import \\"given2.proto\\"; message UsesGiven2 { gv.GivenMsg g = 1; }", "ug2.proto")' ..
       ' return hex(pb.encode("UsesGiven", {g = {v = 3, w = {v = 1}}})), q.loaded["given.proto"].package,' ..
       ' (select(3, pb.field("UsesGiven2", "g")))',
   '"0A 06 08 03 12 02 08 01" "gv" ".gv.GivenMsg"'},
  -- typemap: full type names, nested ones too, to the parsed tables of the types
  {'local q = protoc.new() q:load("syntax = \\"proto3\\"; package tm; message A { message B { message C {} enum E { X = 0; } } }", "tm.proto")' ..
       ' return q.typemap[".tm.A"].name, q.typemap[".tm.A.B.C"].name, q.typemap[".tm.A.B.E"].value[1].name,' ..
       ' q.typemap[".tm.A"] == q.loaded["tm.proto"].message_type[1]',
   '"A" "C" "X" true'},
  -- error: an error of the file being compiled, from a script's callback
  {'local q = protoc.new() q.unknown_import = function(self, name) self:error("no " .. name) end' ..
       ' return err(function() return q:load("syntax = \\"proto3\\"; import \\"zz.proto\\";", "e1.proto") end)',
   '"e1.proto: no zz.proto"'},
  -- resolve: type names of a parsed file table made full names with their kinds, against the
  -- compiler's files
  {'local t = protoc.new():resolve({name = "r.proto", package = "rs", message_type = {{name = "M", field = {' ..
       '{name = "n", number = 1, label = 1, type_name = "N"}, {name = "e", number = 2, label = 1, type_name = "K"}}},' ..
       ' {name = "N"}}, enum_type = {{name = "K", value = {{name = "K0", number = 0}}}}})' ..
       ' local f = t.message_type[1].field return f[1].type_name, f[1].type, f[2].type_name, f[2].type',
   '".rs.N" 11 ".rs.K" 14'},
  {'local q = protoc.new() q:load("syntax = \\"proto3\\"; package dd; message Base { int32 a = 1; }", "base.proto")' ..
       ' local t = q:resolve({name = "d.proto", dependency = {"base.proto"}, message_type = {{name = "M",' ..
       ' field = {{name = "b", number = 1, label = 1, type_name = "dd.Base"}}}}})' ..
       ' return t.message_type[1].field[1].type_name, err(function() return q:resolve({name = "x.proto",' ..
       ' message_type = {{name = "M", field = {{name = "n", number = 1, label = 1, type_name = "Nope"}}}}}) end)',
   [[".dd.Base" "x.proto: "Nope" is not defined."]]},
}

local failures = {}
for i, case in ipairs(cases) do
  local chunk = assert(load('local pb, protoc, buffer, slice, conv, hex, enc, dec, set, err = ... ' ..
                            (case[1]:find('return', 1, true) and '' or 'return ') .. case[1],
                            '=case ' .. i))
  local got
  local ok, err = pcall(function()
    got = results(chunk(pb, protoc, buffer, slice, conv, hex, enc, dec, set, err))
  end)
  if not ok then got = 'error: ' .. tostring(err) end
  if got ~= case[2] then
    failures[#failures + 1] = string.format('case %d: %s\n  want %s\n  got  %s', i, case[1], case[2], got)
  end
end
if #failures > 0 then error(#failures .. ' of ' .. #cases .. ' cases differ:\n' .. table.concat(failures, '\n'), 0) end
if arg and arg[1] then print('ok', #cases .. ' cases') end
return #cases
