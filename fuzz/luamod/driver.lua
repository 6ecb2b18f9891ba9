-- The Lua half of the luamod fuzzer. fuzz_luamod.cc runs this chunk once with `fail` (prints and
-- aborts) and keeps the function it returns, run(mode, bytes), which it calls for every input.
-- Every module call goes through pcall: a raised error is an allowed outcome. A broken contract
-- (a round trip that changes the value, a result of the wrong shape) calls fail.
local fail = ...

local json = require 'rapidjson'
local pb = require 'pb'
local protoc = require 'protoc'
local slice = require 'pb.slice'
local buffer = require 'pb.buffer'
local conv = require 'pb.conv'

-- ---- shared helpers

local function check(cond, what, ...)
  if not cond then
    local parts = {what}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    fail(table.concat(parts, ' | '))
  end
end

-- Numbers are equal when they are, NaN included; `forms(a, b)` decides whether their
-- integer/float forms may differ.
local function same(a, b, forms)
  local ta = type(a)
  if ta ~= type(b) then return false end
  if ta == 'number' then
    if a ~= a then return b ~= b end
    return a == b and forms(a, b)
  end
  if ta ~= 'table' then return rawequal(a, b) end
  if getmetatable(a) ~= getmetatable(b) then return false end
  for k, v in next, a do
    if not same(v, rawget(b, k), forms) then return false end
  end
  for k in next, b do
    if rawget(a, k) == nil then return false end
  end
  return true
end

local function strict_forms(a, b)
  return math.type(a) == math.type(b)
end

-- JSON writes a float with an integral value inside the int64 range as an integer.
local function json_forms(a, b)
  if math.type(a) == math.type(b) then return true end
  return math.type(a) == 'float' and math.type(b) == 'integer' and a == math.floor(a) and
             a >= -2 ^ 63 and a < 2 ^ 63
end

local function depth_of(v)
  if type(v) ~= 'table' then return 0 end
  local d = 0
  for _, x in next, v do
    local e = depth_of(x)
    if e > d then d = e end
  end
  return d + 1
end

-- A reader of small arguments from a header string: plain bytes around zero, and a few edge
-- values the other bytes cannot make.
local function reader(header, size)
  local pos = 0
  local edges = {0, -1, 1, math.maxinteger, math.mininteger, 2 ^ 31, -2 ^ 31, size, size + 1,
                 -size, -size - 1, 1 << 32, 1 << 62, 1.5, 2 ^ 63, -2 ^ 63}
  local r = {}
  function r.byte()
    pos = pos + 1
    return header:byte(pos) or 0
  end
  function r.int()
    local b = r.byte()
    if b >= 0xF0 then
      local e = edges[b - 0xEF]
      return e or b
    end
    return b - 0x78
  end
  function r.left() return pos < #header end
  return r
end

-- ---- mode 0: rapidjson.decode, encode, decode again

local encode_options = {
  {max_depth = 1000, sort_keys = true},
  {max_depth = 1000, pretty = true},
  {max_depth = 1000, empty_table_as_array = true},
}

local function json_case(s)
  local ok, v, err = pcall(json.decode, s)
  check(ok, 'decode raised', v)
  if v == nil then
    check(type(err) == 'string' and err:match('%(%d+%)$'), 'decode error text', err)
    return
  end
  local depth = depth_of(v)
  check(depth <= 1000, 'decoded deeper than the limit', depth)
  local texts = {}
  for i, options in ipairs(encode_options) do
    local done, text = pcall(json.encode, v, options)
    if not done then
      check(depth >= 1000 and tostring(text):find('nested too depth', 1, true),
            'encode of a decoded value failed', text, depth)
      return
    end
    local again, err2 = json.decode(text)
    check(again ~= nil, 'encoded text does not decode', err2, text)
    check(same(v, again, json_forms), 'round trip changed the value', i, text)
    texts[i] = text
    if i == 1 then
      local text2 = json.encode(again, options)
      check(text2 == text, 'sorted text not stable', text, text2)
    end
  end
end

-- ---- mode 1: rapidjson.Document

local validator = json.SchemaValidator(json.SchemaDocument([[{
  "type": ["object", "array", "string", "number", "boolean", "null"],
  "properties": {"a": {"type": "integer", "minimum": 0}, "b": {"type": "string", "maxLength": 8},
                 "c": {"type": "array", "items": {"type": "number"}, "maxItems": 4}},
  "required": ["a"],
  "items": {"type": ["string", "object"]}
}]]))

local function escape_token(k)
  return (k:gsub('~', '~0'):gsub('/', '~1'))
end

-- Up to `n` JSON Pointers into the decoded value, with the values they should reach.
local function pointers(v, n)
  local out = {{'', v}}
  local queue = {{'', v}}
  local head = 1
  while queue[head] and #out < n do
    local path, value = queue[head][1], queue[head][2]
    head = head + 1
    if type(value) == 'table' then
      if json.isarray(value) then
        for i = 1, math.min(#value, 3) do
          local p = path .. '/' .. (i - 1)
          out[#out + 1] = {p, value[i]}
          queue[#queue + 1] = {p, value[i]}
        end
      else
        local count = 0
        for k, x in next, value do
          count = count + 1
          if count > 3 then break end
          local p = path .. '/' .. escape_token(k)
          out[#out + 1] = {p, x}
          queue[#queue + 1] = {p, x}
        end
      end
    end
  end
  return out
end

local function document_case(s)
  local doc = json.Document()
  local ok, parsed, err = pcall(doc.parse, doc, s)
  check(ok, 'parse raised', parsed)
  local decoded = json.decode(s)
  if not parsed then
    check(parsed == nil and type(err) == 'string' and err:match('%(at Offset %d+%)$'),
          'parse failure shape', parsed, err)
    check(doc:stringify() == 'null', 'a failed parse changed the document')
    return
  end
  local done, text = pcall(doc.stringify, doc)
  check(done, 'stringify raised', text)
  local v = json.decode(text)
  if v == nil then
    -- Documents are not depth-limited; decode is, so the text itself cannot have decoded.
    check(decoded == nil, 'stringified document does not decode', text)
    return
  end
  if decoded ~= nil then
    check(same(decoded, v, json_forms), 'document and decode disagree', text)
  end
  local pretty = json.decode(doc:stringify({pretty = true}))
  check(same(v, pretty, strict_forms), 'pretty text differs')
  for _, p in ipairs(pointers(v, 8)) do
    local got_ok, got = pcall(doc.get, doc, p[1])
    check(got_ok, 'get raised', p[1], got)
    check(same(p[2], got, strict_forms), 'get disagrees with the value', p[1])
  end
  local missing = {}
  check(doc:get('/no such member/x', missing) == missing or type(v) == 'table',
        'default not returned for a missing path')
  pcall(doc.get, doc, s:sub(1, 12))  -- an arbitrary pointer: raises or not, never crashes
  local valid, why = validator:validate(doc)
  check(valid == true or (valid == false and type(why) == 'string'), 'validate result', why)
  local set_ok = pcall(doc.set, doc, '/fuzz/0', {1, 'x'})
  if set_ok then
    check(same(doc:get('/fuzz/0'), json.array({1, 'x'}), strict_forms), 'set then get')
  end
  -- Document(value) takes a string as JSON text, any other value as encode writes it.
  local copy_ok, copy = pcall(json.Document, v)
  if copy_ok and type(v) ~= 'string' then
    check(same(v, json.decode(copy:stringify()), json_forms), 'Document(value) differs')
  end
end

-- ---- mode 2: pb.decode of a fixed schema, encode, decode again

local schema_state
do
  local p = protoc.new()
  p.proto3_optional = true
  assert(p:load([[
    syntax = "proto3";
    package fz;
    enum Kind { NONE = 0; ONE = 1; TWO = 2; NEG = -1; }
    message Leaf { int32 a = 1; string s = 2; bytes b = 3; Kind k = 4; }
    message Node {
      int32 i32 = 1; int64 i64 = 2; uint32 u32 = 3; uint64 u64 = 4;
      sint32 s32 = 5; sint64 s64 = 6; fixed32 f32 = 7; fixed64 f64 = 8;
      sfixed32 sf32 = 9; sfixed64 sf64 = 10; float fl = 11; double db = 12;
      bool ok = 13; string name = 14; bytes data = 15; Kind kind = 16;
      Leaf leaf = 17; Node child = 18;
      repeated int32 packed = 19;
      repeated sint64 unpacked = 20 [packed = false];
      repeated Leaf leaves = 21;
      repeated string names = 22;
      repeated Kind kinds = 23;
      repeated double dbls = 24;
      repeated fixed64 fx = 25 [packed = false];
      map<string, Leaf> by_name = 26;
      map<int64, string> by_id = 27;
      map<bool, Kind> flags = 28;
      map<uint32, bytes> blobs = 29;
      oneof pick { string text = 30; int64 number = 31; Leaf msg = 32; }
      optional int32 maybe = 33;
      repeated bool bools = 34;
      map<sint32, Node> tree = 35;
    }
  ]], 'fz.proto'))
  assert(p:load([[
    syntax = "proto2";
    package old;
    enum Kind { A = 1; B = 2; }
    message Rec {
      required int32 id = 1;
      optional string name = 2 [default = "anon"];
      optional Kind kind = 3 [default = B];
      repeated int32 plain = 4;
      repeated int32 packed = 5 [packed = true];
      optional int64 when = 6 [default = -5];
      optional bytes raw = 7 [default = "a\001\x41\\"];
      optional Rec next = 8;
      optional double ratio = 9 [default = 0.5];
      optional uint64 big = 10 [default = 18446744073709551615];
    }
  ]], 'old.proto'))
  schema_state = pb.state()
end

local decode_options = {
  {'enum_as_name', 'enum_as_value'},
  {'int64_as_number', 'int64_as_string', 'int64_as_hexstring'},
  {'auto_default_values', 'use_default_values', 'no_default_values', 'use_default_metatable'},
  {'no_decode_default_array', 'decode_default_array'},
  {'no_encode_default_values', 'encode_default_values'},
  {'no_encode_order', 'encode_order'},
}

-- Sets one option of each group as `bits` picks; returns the set of the names set.
local function set_options(bits)
  local set = {}
  for _, group in ipairs(decode_options) do
    local name = group[bits % #group + 1]
    pb.option(name)
    set[name] = true
    bits = bits // #group
  end
  return set
end

local function reset_options()
  for _, group in ipairs(decode_options) do pb.option(group[1]) end
end

local function pb_case(s)
  local header = s:byte(1) or 0
  local bytes = s:sub(2)
  local type_name = header & 1 == 0 and 'fz.Node' or 'old.Rec'
  pb.state(schema_state)
  -- With no defaults in the table (none, or only through the metatable) a zero read from the
  -- wire shows, but encode leaves out proto3 zeros unless asked to write them.
  local set = set_options(header >> 1)
  if set.no_default_values or set.use_default_metatable then pb.option('encode_default_values') end
  local ok, t = pcall(pb.decode, type_name, bytes)
  if not ok then
    check(type(t) == 'string', 'decode error is not a text', t)
    reset_options()
    return
  end
  check(type(t) == 'table', 'decode result', t)
  local encoded_ok, encoded = pcall(pb.encode, type_name, t)
  if not encoded_ok then
    -- proto2 enums refuse numbers they do not name, which decode leaves as numbers.
    check(type_name == 'old.Rec' and tostring(encoded):find('unknown enum value', 1, true),
          'encode of a decoded table failed', encoded, pb.tohex(bytes))
    reset_options()
    return
  end
  local again_ok, again = pcall(pb.decode, type_name, encoded)
  check(again_ok, 'encoded bytes do not decode', again, pb.tohex(encoded))
  -- Several members of the oneof are all kept, and its name names the last on the wire, which
  -- encode (in declaration order) may change.
  local function forget_pick(v, depth)
    if type(v) ~= 'table' or depth > 120 then return end
    local members = (rawget(v, 'text') ~= nil and 1 or 0) + (rawget(v, 'number') ~= nil and 1 or 0) +
                    (rawget(v, 'msg') ~= nil and 1 or 0)
    if members > 1 then rawset(v, 'pick', nil) end
    for _, x in next, v do forget_pick(x, depth + 1) end
  end
  forget_pick(t, 0)
  forget_pick(again, 0)
  check(same(t, again, strict_forms), 'pb round trip changed the table', pb.tohex(bytes),
        pb.tohex(encoded))
  reset_options()
end

-- ---- mode 3: pb.load of a FileDescriptorSet

local probes = {'', '\8\1', '\10\0', '\18\3abc', '\26\2\8\1', '\13\0\0\128\63', '\8\150\1\16\1'}

local function load_case(s)
  local previous = pb.state(nil)
  local header = s:byte(1) or 0
  local bytes = s:sub(2)
  set_options(header)
  local ok, loaded, pos = pcall(pb.load, bytes)
  check(ok, 'load raised', loaded)
  check(type(loaded) == 'boolean' and math.type(pos) == 'integer' and pos >= 1 and
            pos <= #bytes + 1, 'load result', loaded, pos)
  if loaded then check(pos == #bytes + 1, 'load position on success', pos) end
  local names = {}
  for name, basename, kind in pb.types() do
    check(type(name) == 'string' and name:sub(1, 1) == '.' and type(basename) == 'string' and
              (kind == 'message' or kind == 'map' or kind == 'enum'), 'types() entry', name,
          basename, kind)
    names[#names + 1] = name
    if #names >= 64 then break end
  end
  for i, name in ipairs(names) do
    pcall(pb.type, name)
    for fname in pb.fields(name) do
      pcall(pb.field, name, fname)
      pcall(pb.enum, name, fname)
    end
    pcall(pb.enum, name, i - 2)
    pcall(pb.defaults, name)
    local probe = i % 2 == 0 and bytes:sub(1, 64) or probes[i % #probes + 1]
    local done, t = pcall(pb.decode, name, probe)
    if done then
      local enc_ok, enc = pcall(pb.encode, name, t)
      if enc_ok then pcall(pb.decode, name, enc) end
    end
  end
  if header & 0x80 ~= 0 and names[1] then
    pb.clear(names[1])
    check(pb.type(names[1]) == nil, 'clear of a listed type')
    for i = 2, math.min(#names, 8) do pcall(pb.decode, names[i], probes[i % #probes + 1]) end
  end
  pb.state(previous)
end

-- ---- mode 4: pb.unpack and pb.slice over the bytes

local unpack_ops = 'vdqscbfFijuxyIJUX@*+'
local pack_ops = 'vqdIJUXYijuxy'

local function format(r)
  local n = r.byte() % 6 + 1
  local fmt, args = {}, {}
  for _ = 1, n do
    local op = r.byte() % (#unpack_ops + 1) + 1
    local c = unpack_ops:sub(op, op)
    if c == '' then c = 'z' end
    fmt[#fmt + 1] = c
    if c == '+' or c == '*' or c == 'c' then args[#args + 1] = r.int() end
  end
  return table.concat(fmt), args
end

local function slice_case(s)
  local h = (s:byte(1) or 0) % 48
  local header = s:sub(2, 1 + h)
  local data = s:sub(2 + h)
  local r = reader(header, #data)
  local sl = slice.new(data)
  local buf = buffer.new(data)
  local limit = #data  -- the most bytes any slice here can cover
  local steps = 0
  while r.left() and steps < 24 do
    steps = steps + 1
    local op = r.byte() % 16
    if op == 0 then
      local fmt, args = format(r)
      pcall(slice.unpack, data, fmt, table.unpack(args))
    elseif op == 1 then
      local fmt, args = format(r)
      pcall(sl.unpack, sl, fmt, table.unpack(args))
    elseif op == 2 then
      pcall(sl.enter, sl)
    elseif op == 3 then
      pcall(sl.enter, sl, r.int(), r.int())
    elseif op == 4 then
      pcall(sl.leave, sl, r.int())
    elseif op == 5 then
      local ok, levels = pcall(sl.level, sl)
      if ok then
        for n = -levels - 1, levels + 1 do
          local pos, start, stop = sl:level(n)
          if pos ~= nil then
            check(start >= 1 and start <= pos and pos <= stop + 1 and stop <= limit,
                  'level bounds', n, pos, start, stop, limit)
          end
        end
      end
    elseif op == 6 then
      local i, j = r.int(), r.int()
      pcall(function() return #sl, sl:result(i, j), sl:tohex(i, j) end)
    elseif op == 7 then
      if r.byte() % 2 == 0 then
        pcall(sl.reset, sl)
      else
        pcall(sl.reset, sl, data, r.int(), r.int())
      end
    elseif op == 8 then
      local ok, other = pcall(slice.new, r.byte() % 2 == 0 and sl or buf, r.int(), r.int())
      if ok then sl = other end
    elseif op == 9 then
      local i, j = r.int(), r.int()
      pcall(pb.result, data, i, j)
      pcall(pb.tohex, data, i, j)
    elseif op == 10 then
      local fmt, args = format(r)
      pcall(slice.unpack, buf, fmt, table.unpack(args))
    elseif op == 11 then
      local c = r.byte() % 4
      if c == 0 then
        pcall(buf.pack, buf, 'v', r.int())
      elseif c == 1 then
        pcall(buf.pack, buf, 's', data)
      elseif c == 2 then
        pcall(buf.pack, buf, 'sc', buf, sl)
      else
        pcall(buf.reset, buf, data:sub(1, r.byte()))
      end
      local ok, n = pcall(buf.len, buf)
      if ok and n > limit then limit = n end
    elseif op == 12 then
      local k = r.byte() % #pack_ops + 1
      local c = pack_ops:sub(k, k)
      local x = r.int()
      local ok, packed = pcall(buffer.pack, c, x)
      if ok and math.type(x) == 'integer' and c:find('[vqIJUXY]') then
        local back = slice.unpack(packed, c)
        check(back == x, 'pack/unpack of a 64-bit value', c, x, back)
      end
    elseif op == 13 then
      local x = r.int()
      for _, f in ipairs({'decode_int32', 'decode_sint32', 'encode_sint32', 'decode_sint64',
                          'encode_sint64', 'decode_float', 'decode_double', 'encode_int32'}) do
        pcall(conv[f], x)
      end
    elseif op == 14 then
      pcall(sl.delete, sl)
    else
      pcall(buf.delete, buf)
    end
  end
end

-- ---- mode 5: protoc over .proto text

local function protoc_case(s)
  local previous = pb.state(nil)
  local p = protoc.new()
  p.paths = {'/nonexistent/fuzz-luamod'}
  local ok, compiled = pcall(p.compile, p, s, 'fuzz.proto')
  if ok then
    check(type(compiled) == 'string', 'compile result', compiled)
    local loaded = pb.load(compiled)
    check(loaded == true, 'a compiled set does not load')
    local count = 0
    for name in pb.types() do
      count = count + 1
      if count > 16 then break end
      local done, t = pcall(pb.decode, name, probes[count % #probes + 1])
      if done then pcall(pb.encode, name, t) end
    end
    -- the parsed table back through resolve, and given for an import of another compiler
    -- (a text may redefine the descriptor types themselves, so parse may fail after the load)
    local parsed, t = pcall(p.parse, p, s, 'fuzz.proto')
    if parsed then
      check(type(t) == 'table', 'parse result', t)
      pcall(p.resolve, p, t)
      local q = protoc.new()
      q.paths = p.paths
      q.include_imports = true
      q.unknown_import = function() return t end
      pcall(q.compile, q, 'syntax = "proto3"; import "given.proto"; message FuzzUser {}', 'user.proto')
    end
  else
    check(type(compiled) == 'string', 'compile error text', compiled)
  end
  pb.state(previous)
end

local modes = {[0] = json_case, document_case, pb_case, load_case, slice_case, protoc_case}

return function(mode, bytes)
  modes[mode % 6](bytes)
end
