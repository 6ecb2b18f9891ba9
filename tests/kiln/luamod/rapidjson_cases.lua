-- "rapidjson" as scripts see it: each case is a chunk and what it returns (shown as below) or
-- the exact error it raises. Run by rapidjson_cases_test.cc inside the client's Lua machine and
-- by lua5.4 with rapidjson.so (the folder of the .so is then the first argument). Raises with
-- every case that differs.
local module_dir = ...
if module_dir then package.cpath = module_dir .. '/?.so;' .. package.cpath end
local json = require 'rapidjson'

-- Files the cases read and write.
local function write(path, bytes)
  local f = assert(io.open(path, 'wb'))
  f:write(bytes)
  f:close()
  return path
end
local base = os.tmpname()
local files = {
  out = base .. '.out.json',
  bom = write(base .. '.bom.json', '\xEF\xBB\xBF{"a": [1, 2]}'),
  bad = write(base .. '.bad.json', '{1'),
  bad_bom = write(base .. '.badbom.json', '\xEF\xBB\xBF{1'),
  empty = write(base .. '.empty.json', ''),
  nul = write(base .. '.nul.json', '["a\0b"]'),  -- as a UTF-16 text looks to a UTF-8 reader
  missing = '/nonexistent/dir/x.json',
}

-- Results as the cases write them: strings quoted, floats with their fraction (tostring), tables
-- as their sorted JSON text after the shape the module gives them, null as null.
local function show(v)
  if type(v) == 'string' then return '"' .. v .. '"' end
  if v == json.null then return 'null' end
  if type(v) == 'table' then
    local shape = json.isarray(v) and '[]' or json.isobject(v) and '{}' or ''
    return shape .. json.encode(v, {sort_keys = true})
  end
  return tostring(v)
end

local function show_all(n, ...)
  local parts = {}
  for i = 1, n do parts[i] = show((select(i, ...))) end
  return table.concat(parts, ', ')
end

-- {chunk, results} or {chunk, error = text}; an error's position prefix is not compared
local cases = {
  -- Document([arg]): none, a text or a table; a text that is not JSON gives a null document
  {"return json.Document():stringify()", '"null"'},
  {"return json.Document(nil)",
   error = "bad argument #1 to 'Document' (none, string or table expected, got nil)"},
  {"return json.Document(false)",
   error = "bad argument #1 to 'Document' (none, string or table expected, got boolean)"},
  {"return json.Document(10)",
   error = "bad argument #1 to 'Document' (none, string or table expected, got number)"},
  {"return json.Document(print)",
   error = "bad argument #1 to 'Document' (none, string or table expected, got function)"},
  {"return json.Document('[1,'):stringify(), json.Document(''):stringify()", '"null", "null"'},
  {"return json.Document({[2] = 1, a = {[true] = 0}}):stringify()", '"{"a":{}}"'},
  {"return json.Document({f = print})", error = "value type function is not a valid json value"},
  {"return tostring(json.Document()):match('^rapidjson%.Document %(0x%x+%)$') ~= nil", 'true'},

  -- doc:parse / doc:parseFile: nil and "message (at Offset N)"; the old value stays
  {"local d = json.Document('[1]') local a, b = d:parse('[x') return a, b, d:stringify()",
   'nil, "Invalid value. (at Offset 1)", "[1]"'},
  {"local d = json.Document() return d:parse(' {\"k\": [true]} '), d:get('/k/0')", 'true, true'},
  {"return json.Document():parse(string.rep('[', 1001))",
   'nil, "nesting too deep (at Offset 1001)"'},
  {"return json.Document():parseFile(files.missing)",
   'nil, "The document is empty. (at Offset 0)"'},
  {"return json.Document():parseFile('.')", 'nil, "The document is empty. (at Offset 0)"'},
  {"return json.Document():parseFile(files.bom)", 'nil, "Invalid value. (at Offset 0)"'},
  {"return json.Document():parseFile(files.bad)",
   'nil, "Missing a name for object member. (at Offset 1)"'},

  -- get / set / stringify / save
  {"local d = json.Document('{\"b c\": {\"x\": [5]}}') return d:get('#/b%20c/x/0'), d:get('/b c/y', 'dflt')",
   '5, "dflt"'},
  {"return json.Document('{\"a\": 1}'):get('abc')", error = "invalid JSON pointer 'abc'"},
  {"return json.Document('{\"a\": 1}'):set('abc', 2)", error = "invalid JSON pointer 'abc'"},
  {"local d = json.Document() return select('#', d:set('/a/0', 'x')), d:stringify()",
   '0, "{"a":["x"]}"'},
  {"return json.Document():set('/a', print)", error = "value type function is not a valid json value"},
  {"return json.Document():set('/a', {1, coroutine.create(print)})",
   error = "value type thread is not a valid json value"},
  {"return json.Document('[1]'):stringify(1)",
   error = "bad argument #1 to 'stringify' (table expected, got number)"},
  {"return json.Document('{\"a\": [1]}'):stringify({pretty = true})",
   '"{\n    "a": [\n        1\n    ]\n}"'},
  {"local d = json.Document('[1, {}]') return select('#', d:save(files.out)), json.load(files.out)",
   '0, [][1,{}]'},
  {"return json.Document('[1]'):save(files.out, 1)",
   error = "bad argument #2 to 'save' (table expected, got number)"},
  {"return json.Document('[1]'):save(files.missing)",
   error = "error while open file: /nonexistent/dir/x.json"},

  -- SchemaDocument / SchemaValidator / validate
  {"return json.SchemaValidator(json.SchemaDocument()):validate(json.Document('[1]'))", 'true'},
  {"return json.SchemaValidator(json.SchemaDocument('')):validate(json.Document('1')), " ..
   "json.SchemaValidator(json.SchemaDocument('{bad')):validate(json.Document('\"s\"'))", 'true, true'},
  {"return json.SchemaDocument(nil)",
   error = "bad argument #1 to 'SchemaDocument' (none, string, table or rapidjson.Document expected, got nil)"},
  {"return json.SchemaDocument(3)",
   error = "bad argument #1 to 'SchemaDocument' (none, string, table or rapidjson.Document expected, got number)"},
  {"return json.SchemaValidator(json.SchemaDocument({type = 'object'})):validate(json.Document('1'))",
   'false, "invalid "type" in document at pointer "#""'},
  {"local sd = json.SchemaDocument(json.Document('{\"properties\": {\"a\": {\"type\": \"string\"}}}'))" ..
   " return json.SchemaValidator(sd):validate(json.Document('{\"a\": 1}'))",
   'false, "invalid "type" in document at pointer "#/a""'},
  {"return json.SchemaValidator(json.SchemaDocument()):validate(1)",
   error = "bad argument #1 to 'validate' (rapidjson.Document expected, got number)"},
  {"return json.SchemaValidator(json.SchemaDocument()):validate('[]')",
   error = "bad argument #1 to 'validate' (rapidjson.Document expected, got string)"},
  {"return json.SchemaValidator({})",
   error = "bad argument #1 to 'SchemaValidator' (rapidjson.SchemaDocument expected, got table)"},

  -- load / dump
  {"return json.load(files.missing)", error = "error while open file: /nonexistent/dir/x.json"},
  {"return json.load(1)", error = "error while open file: 1"},
  {"return json.load(files.bom)", '{}{"a":[1,2]}'},
  {"return json.load(files.bad)", 'nil, "Missing a name for object member. (2)"'},
  {"return json.decode('{1')", 'nil, "Missing a name for object member. (1)"'},
  {"return json.load(files.bad_bom)", 'nil, "Missing a name for object member. (2)"'},
  {"return json.load(files.empty)", 'nil, "The document is empty. (0)"'},
  {"return json.load(files.nul)", 'nil, "Invalid encoding in string. (4)"'},
  {"return json.decode('[\"a\\0b\"]')", 'nil, "Missing a closing quotation mark in string. (3)"'},
  {"return json.load('.')", 'nil, "The document is empty. (0)"'},
  {"return select('#', json.dump({b = 1}, files.out)), json.load(files.out)", '0, {}{"b":1}'},
  {"json.dump({1, {}}, files.out, {pretty = true}) local f = io.open(files.out) " ..
   "local s = f:read('a') f:close() return s", '"[\n    1,\n    {}\n]"'},
  {"return json.dump({}, files.missing)", error = "error while open file: /nonexistent/dir/x.json"},
  {"return json.dump({}, files.out, 1)", error = "bad argument #3 to 'dump' (table expected, got number)"},
  {"return json.dump({}, nil)", error = "bad argument #2 to 'dump' (string expected, got nil)"},
  {"return json.dump(print, files.out)", error = "unsupported value type : function"},

  -- encode: keys that are not strings are dropped
  {"return json.encode({a = 1, [5] = 2}, {sort_keys = true})", '"{"a":1}"'},
  {"return json.encode({[2] = 1, [3] = 2}), json.encode({[5] = 1}), json.encode({[true] = 1})",
   '"{}", "{}", "{}"'},
  {"return json.encode({[1.5] = 1, x = {[{}] = 2}}, {sort_keys = true})", '"{"x":{}}"'},
  {"return json.encode(json.object({1, 2})), json.encode({1, 2, x = 3})", '"{}", "[1,2]"'},
  -- __jsontype is read as an index of the metatable reads it; any string but "array" is an object
  {"local class = setmetatable({}, {__index = {__jsontype = 'array'}}) " ..
   "return json.encode(setmetatable({}, class)), json.isarray(setmetatable({}, class))", '"[]", true'},
  {"local class = setmetatable({}, {__index = setmetatable({}, {__index = {__jsontype = 'object'}})}) " ..
   "return json.encode(setmetatable({1}, class), {empty_table_as_array = true})", '"{}"'},
  {"return json.encode(setmetatable({1, 2}, {__jsontype = 'foo'})), " ..
   "json.encode(setmetatable({1, 2}, {__jsontype = 1})), json.encode(setmetatable({1}, {__jsontype = true}))",
   '"{}", "{}", "[1]"'},
  -- depth: any number, numeric strings included; 0 or less fails every table
  {"local t = {} t.self = t return json.encode(t)", error = "nested too depth"},
  {"local t = {} t[1] = {t} return json.encode(t, {max_depth = 1000})", error = "nested too depth"},
  {"return json.encode({{{}}}, {max_depth = 2})", error = "nested too depth"},
  {"return json.encode({{{}}}, {max_depth = '2'})", error = "nested too depth"},
  {"return json.encode({{}}, {max_depth = 1.0})", error = "nested too depth"},
  {"return json.encode({{{}}}, {max_depth = '3'}), json.encode({{{}}}, {max_depth = 3.0})",
   '"[[{}]]", "[[{}]]"'},
  {"return json.encode({}, {max_depth = 0})", error = "nested too depth"},
  {"return json.encode({}, {max_depth = -5})", error = "nested too depth"},
  {"return json.encode(1, {max_depth = 0}), json.encode({{}}, {max_depth = 'x'})", '"1", "[{}]"'},
  {"local t = {} for i = 1, 128 do t = {t} end return json.encode(t)", error = "nested too depth"},
  {"local t = {} for i = 1, 127 do t = {t} end return #json.encode(t)", '256'},
  -- values JSON cannot hold
  {"return json.encode(0/0)", error = "error while encode double value."},
  {"return json.encode({x = -math.huge})", error = "error while encode double value."},
  {"return json.encode({f = print})", error = "unsupported value type : function"},
  {"return json.encode(coroutine.create(print))", error = "unsupported value type : thread"},
  {"return json.encode({io.stdout})", error = "unsupported value type : userdata"},
  {"return json.encode()", error = "unsupported value type : no value"},
  {"return json.encode(1, 2)", error = "bad argument #2 to 'encode' (table expected, got number)"},
  -- numbers
  {"return json.encode({12.34, 1e20, 1e21, 2.3456789012e76, 5e-324, 3.0, -0.0, math.mininteger})",
   '"[12.34,100000000000000000000.0,1e21,2.3456789012e76,5e-324,3,0,-9223372036854775808]"'},
  {"return json.encode(2^63)", '"9223372036854776000.0"'},
  -- the rest as the public module writes it
  {"return json.encode({b = {1, {}}, a = 'x'}, {pretty = true, sort_keys = true})",
   '"{\n    "a": "x",\n    "b": [\n        1,\n        {}\n    ]\n}"'},
  {"return json.encode({}), json.encode({}, {empty_table_as_array = true}), json.encode(nil)",
   '"{}", "[]", "null"'},
  {"return json.encode({1, nil, 3}), json.encode({'a\\0\"\\\\\\n\\1\u{e9}'})",
   '"[1,null,3]", "["a\\u0000\\"\\\\\\n\\u0001\u{e9}"]"'},
  {"return json.encode({['a\\0z'] = 1, a = 2}, {sort_keys = true})", '"{"a":2,"a\\u0000z":1}"'},

  -- decode: strings only
  {"return json.decode(123)",
   error = "bad argument #1 to 'decode' (required string or lightuserdata (points to a memory of a string))"},
  {"return json.decode(true)",
   error = "bad argument #1 to 'decode' (required string or lightuserdata (points to a memory of a string))"},
  {"return json.decode(json.null, 4)",
   error = "bad argument #1 to 'decode' (required string or lightuserdata (points to a memory of a string))"},
  {"return json.decode()",
   error = "bad argument #1 to 'decode' (required string or lightuserdata (points to a memory of a string))"},
  -- the text ends at its first NUL byte
  {"return json.decode('[1]\\0'), json.decode('[1] \\0 junk')", '[][1], [][1]'},
  {"return json.decode('[1,\\0 2]')", 'nil, "Invalid value. (3)"'},
  {"return json.decode('{} x')", 'nil, "The document root must not be followed by other values. (3)"'},
  {"return json.decode(string.rep('[', 1001) .. string.rep(']', 1001))", 'nil, "nesting too deep (1001)"'},
  {"return #json.encode(json.decode(string.rep('[', 1000) .. string.rep(']', 1000)), {max_depth = 1000})",
   '2000'},
  {"return json.decode('\"a\\1\"')", 'nil, "Invalid encoding in string. (2)"'},
  {"return json.decode('\"a\\\\x\"')", 'nil, "Invalid escape character in string. (2)"'},
  {"return json.decode('\\xEF\\xBB\\xBF[1]')", 'nil, "Invalid value. (0)"'},
  -- numbers: integers stay integers in the int64 range; conversion is correctly rounded
  {"return json.decode('[9223372036854775807, -9223372036854775808, 18446744073709551615, 42.0, -0]')",
   '[][9223372036854775807,-9223372036854775808,18446744073709553000.0,42,0]'},
  {"local t = json.decode('[23456789012E66, 999999999999999999999999999999, 1e-400, 0.1, 1.5e3]') " ..
   "return string.format('%.17g %.17g %.17g %.17g %.17g', t[1], t[2], t[3], t[4], t[5])",
   '"2.3456789012000001e+76 1e+30 0 0.10000000000000001 1500"'},
  {"return json.decode('1e400')", 'nil, "Number too big to be stored in double. (0)"'},
  -- shapes, null, duplicate keys, escapes
  {"local t = json.decode('{\"a\": [1, null, 3], \"o\": {}}') " ..
   "return getmetatable(t) == debug.getregistry()['json.object'], " ..
   "getmetatable(t.a) == debug.getregistry()['json.array'], #t.a, t.a[2] == json.null, json.encode(t.o)",
   'true, true, 3, true, "{}"'},
  {"return json.decode('{\"k\": 1, \"k\": 2}').k, json.decode('\"\\\\ud83d\\\\ude00\\\\u0000\"')",
   '2, "\u{1F600}\0"'},

  -- object, array, null, _VERSION
  {"return json.array(1)", error = "bad argument #1 to 'array' (optional table excepted)"},
  {"return json.object('x')", error = "bad argument #1 to 'object' (optional table excepted)"},
  {"return json._NAME, json._VERSION", '"rapidjson", "0.7.2"'},
  {"return type(json.null), tostring(json.null):match('^userdata: 0x%x+$') ~= nil, " ..
   "coroutine.wrap(function() return json.null end)() == json.null", '"userdata", true, true'},
  {"return json.encode({json.null, n = json.null}), json.encode(json.decode('[null]'))",
   '"[null]", "[null]"'},
  {"local a = json.decode('[]') json.object(a) local r = json.encode(json.decode('[1]')) " ..
   "json.array(a) return r, json.encode(json.decode('[1]'))", '"{}", "[1]"'},
}

local failures = {}
local env = setmetatable({json = json, files = files}, {__index = _G})
for _, case in ipairs(cases) do
  local chunk, compile_error = load(case[1], '=case', 't', env)
  local got
  if not chunk then
    got = 'does not compile: ' .. compile_error
  else
    local results = table.pack(pcall(chunk))
    if results[1] then
      got = case.error and ('returned ' .. show_all(results.n - 1, table.unpack(results, 2, results.n)))
          or show_all(results.n - 1, table.unpack(results, 2, results.n))
    else
      -- argument errors carry the caller's position ("case:1: "), which is not compared
      local message = tostring(results[2]):gsub('^case:%d+: ', '')
      got = case.error and message or ('raised ' .. message)
    end
  end
  local want = case.error or case[2]
  if got ~= want then
    failures[#failures + 1] = case[1] .. '\n    want: ' .. want .. '\n    got:  ' .. got
  end
end
for _, path in pairs(files) do os.remove(path) end
os.remove(base)
if #failures > 0 then
  error(#failures .. ' of ' .. #cases .. ' cases differ:\n' .. table.concat(failures, '\n'), 0)
end
print('rapidjson: ' .. #cases .. ' cases')
