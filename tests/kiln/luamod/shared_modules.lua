-- Run by lua5.4 with the folder of rapidjson.so, pb.so and protoc.so as its argument.
package.cpath = arg[1] .. '/?.so;' .. package.cpath
local json = require 'rapidjson'
local pb = require 'pb'
local protoc = require 'protoc'
assert(package.searchpath('rapidjson', package.cpath):sub(1, #arg[1]) == arg[1])

local t = assert(json.decode('{"a": [1, 2.5, null], "b": "x"}'))
assert(t.a[3] == json.null and getmetatable(t) == debug.getregistry()['json.object'])
assert(json.encode(t.a) == '[1,2.5,null]')

local p = protoc.new()
assert(p:load('syntax = "proto3"; message M { int32 id = 1; repeated string tags = 2; }', 'm.proto'))
local bytes = pb.encode('M', {id = 7, tags = {'a', 'b'}})
assert(pb.tohex(bytes) == '08 07 12 01 61 12 01 62', pb.tohex(bytes))
local m = pb.decode('M', bytes)
assert(m.id == 7 and m.tags[2] == 'b')
assert(m.id == 7 and require('pb.slice').new(bytes):unpack('v') == 8)
assert(json.Document(t):get('/a/1') == 2.5)
-- the submodules also load from pb.so without pb being required first in a fresh state
package.loaded['pb.conv'] = nil
assert(require('pb.conv').decode_sint32(3) == -2)
print('ok', json._NAME, json._VERSION)
