// The native Lua modules beside their peers, on the same inputs in one run:
//   rapidjson encode/decode  vs  Debian's lua-cjson (skipped, with a note, when not installed)
//                            and vs  a plain RapidJSON SAX module (rapidjson_peer.h)
//   pb encode/decode         vs  libprotobuf's DynamicMessage serialize/parse of the same bytes
// Each Lua case calls one Lua function per iteration, so the call overhead is in both columns
// of the json cases; in the pb cases only ours pays it. Before the Google Benchmark cases, the pb
// cases run in alternating batches (paired_timing.h), which gives ratios that hold on a busy
// machine; --pb_rounds=N (default 21, 0 to skip) and --pb_batch_ms=M (default 20) set it. After
// them the json cases run the same way (--json_rounds=N, default 21), then the pb decode pairs
// once more with the json documents live in the pb state (--pb_ballast=0 skips that).
// --pb_gc=generational switches the pb state's collector from Lua's default incremental mode.

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kiln/luamod/luamod.h"
#include "paired_timing.h"
#include "rapidjson_peer.h"

namespace {

// The json and pb cases each have a Lua state of their own, made when first used: under the
// incremental collector, a decode pays for sweeping every object of its state, so the json
// documents would otherwise be billed to pb (see docs/lua-modules.md).
constexpr const char* kJsonSetup = R"(
json = require 'rapidjson'
has_cjson, cjson = pcall(require, 'cjson')

docs = {}
docs.small = '{"id":123,"name":"player one","hp":87.5,"alive":true,' ..
             '"tags":["a","bb","ccc"],"pos":{"x":1,"y":-2,"z":3.25},"guild":null}'
local numbers = {}
for i = 1, 110000 do numbers[i] = (i % 2 == 0) and i * 7 or i * 1.375 end
docs.numbers = '[' .. table.concat(numbers, ',') .. ']'
local entries = {}
local words = 'The quick brown fox jumps over the lazy dog, caf\u{e9} \u{4e16}\u{754c} "quoted" \\ tab\t. '
for i = 1, 2600 do
  entries[i] = string.format('{"id":%d,"title":"%s","body":"%s"}', i, 'entry ' .. i,
                             (words:rep(4):gsub('\\', '\\\\'):gsub('"', '\\"'):gsub('\t', '\\t')))
end
docs.text = '[' .. table.concat(entries, ',') .. ']'
-- 726 KB of doubles written with 17 significant digits, as a float that is not short prints
local floats = {}
for i = 1, 37000 do floats[i] = string.format('%.17g', (i * 0.6180339887498949) % 1 * 1000) end
docs.floats = '[' .. table.concat(floats, ',') .. ']'
-- 1 MiB in 256 long strings: prose with a rare escape (a newline per paragraph)
local paragraph = ('A long description of the item, as a quest or a dialog carries it. '):rep(3)
local strings = {}
for i = 1, 256 do
  strings[i] = string.format('"%d: %s"', i, (paragraph .. '\\n'):rep(20):sub(1, 4090))
end
docs.strings = '[' .. table.concat(strings, ',') .. ']'
values = {}
for name, text in pairs(docs) do values[name] = assert(json.decode(text)) end
-- plain tables (no marks), so both encoders see the same value, each with its own null
local function plain(v, null)
  if v == json.null then return null end
  if type(v) ~= 'table' then return v end
  local t = {}
  for k, x in pairs(v) do t[k] = plain(x, null) end
  return t
end
cjson_values = {}
for name, v in pairs(values) do
  values[name] = plain(v, json.null)
  if has_cjson then cjson_values[name] = plain(v, cjson.null) end
end

function ours_decode(name) local text = docs[name] return function() return json.decode(text) end end
function ours_encode(name) local v = values[name] return function() return json.encode(v) end end
function cjson_decode(name) local text = docs[name] return function() return cjson.decode(text) end end
function cjson_encode(name) local v = cjson_values[name] return function() return cjson.encode(v) end end
function peer_decode(name) local text = docs[name] return function() return json_peer.decode(text) end end
function peer_encode(name) local v = values[name] return function() return json_peer.encode(v) end end

-- Whether the peer reads and writes the same values as ours: the count of numbers that differ
-- (the peer's default conversion may be off in the last bit), or an error for any other
-- difference.
local function same(a, b, path, counts)
  if type(a) == 'number' and type(b) == 'number' then
    if math.type(a) ~= math.type(b) then error(path .. ': ' .. math.type(a) .. ' vs ' .. math.type(b)) end
    if a ~= b then
      if math.abs(a - b) > math.abs(a) * 1e-15 then error(path .. ': ' .. a .. ' vs ' .. b) end
      counts.off = counts.off + 1
    end
    return
  end
  if type(a) == 'userdata' and type(b) == 'userdata' then return end  -- each side's null
  if type(a) ~= type(b) then error(path .. ': ' .. type(a) .. ' vs ' .. type(b)) end
  if type(a) ~= 'table' then
    if a ~= b then error(path .. ': differs') end
    return
  end
  for k, v in pairs(a) do same(v, b[k], path .. '.' .. tostring(k), counts) end
  for k in pairs(b) do if a[k] == nil then error(path .. '.' .. tostring(k) .. ': missing') end end
end
function check_peer()
  local lines = {}
  for name, text in pairs(docs) do
    local decoded, encoded = {off = 0}, {off = 0}
    same(json.decode(text), assert(json_peer.decode(text)), name, decoded)
    same(values[name], json.decode(assert(json_peer.encode(values[name]))), name, encoded)
    lines[#lines + 1] = string.format('%s: same values (numbers off in the last bits: %d decoded, %d encoded)',
                                      name, decoded.off, encoded.off)
  end
  table.sort(lines)
  return table.concat(lines, '\n')
end
)";

// Keys of the `docs` table that kJsonSetup fills. A document added to the script is checked by
// check_peer, which walks `docs`, but it is timed only once its key stands here too.
constexpr const char* kJsonDocs[] = {"small", "numbers", "text", "floats", "strings"};

// `schema` is the compiled descriptor set: pb loads it here and Peer parses the same bytes, so
// both sides work from one definition. Peer and the benchmark cases find their inputs by these
// global names. The 14 bytes of `small` are id as tag and value (2), hp (2), name as tag, length
// and six letters (8) and alive (2); PbEncodeSmallOurs uses that figure as a literal.
constexpr const char* kPbSetup = R"(
pb = require 'pb'
protoc = require 'protoc'

local p = protoc.new()
schema = assert(p:compile([[
  syntax = "proto3";
  package bench;
  message Vec { float x = 1; float y = 2; float z = 3; }
  message Item { int32 id = 1; string name = 2; int32 count = 3; repeated int32 attrs = 4; Vec at = 5; }
  message Player {
    int64 uid = 1; string name = 2; int32 level = 3; Vec pos = 4;
    repeated Item items = 5; map<string, int32> stats = 6; repeated string tags = 7;
    bool online = 8; double score = 9; map<int32, Item> slots = 10;
  }
  message Packed { repeated int32 values = 1; }
  message Small { int32 id = 1; int32 hp = 2; string name = 3; bool alive = 4; }
]], 'bench.proto'))
assert(pb.load(schema))
player = {uid = 1234567890123, name = 'somebody', level = 42, pos = {x = 1.5, y = -2, z = 3},
          items = {}, stats = {}, tags = {'alpha', 'beta', 'gamma', 'delta'}, online = true,
          score = 12345.678, slots = {}}
for i = 1, 20 do  -- 1024 bytes in all
  player.items[i] = {id = i, name = 'item number ' .. i, count = i * 3, attrs = {i, i * 2, i * 300},
                     at = {x = i, y = i / 2, z = 0}}
end
for i = 1, 10 do player.stats['stat' .. i] = i * 11 end
for i = 1, 3 do player.slots[i] = {id = 100 + i, name = 'slot', count = 1} end
player_bytes = pb.encode('bench.Player', player)

-- 100,000 int32 in one packed field (a third of them negative, ten bytes each), and a
-- 14-byte message.
packed = {values = {}}
for i = 1, 100000 do packed.values[i] = (i % 3 == 0) and -i or i * 37 end
packed_bytes = pb.encode('bench.Packed', packed)
small = {id = 123, hp = 87, name = 'player', alive = true}
small_bytes = pb.encode('bench.Small', small)
assert(#small_bytes == 14)

function pb_encode() return pb.encode('bench.Player', player) end
function pb_encode_packed() return pb.encode('bench.Packed', packed) end
function pb_encode_small() return pb.encode('bench.Small', small) end
function pb_decode() return pb.decode('bench.Player', player_bytes) end
-- What our decode and encode make of the bytes libprotobuf writes, to check both see the same.
function pb_round_trip(bytes, type) type = type or 'bench.Player' return pb.encode(type, pb.decode(type, bytes)) end
)";

// Owns one Lua state with the native modules registered and a setup script already run. The stack
// is empty after construction, and code that borrows L leaves it empty again, which RunLua counts
// on when it clears the whole stack at its end.
class Lua {
 public:
  explicit Lua(const char* setup) : L(luaL_newstate()) {
    luaL_openlibs(L);
    // Puts the modules where `require` in the setup scripts finds them without a file search; the
    // 0 means no global is set. Both states get all of them, which is what lets RunPairedPb run
    // kJsonSetup in the pb state.
    luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
    luaL_requiref(L, "pb", luaopen_pb, 0);
    luaL_requiref(L, "protoc", luaopen_protoc, 0);
    bench::PushJsonPeer(L);
    lua_setglobal(L, "json_peer");
    lua_settop(L, 0);
    if (luaL_dostring(L, setup) != LUA_OK) {
      std::fprintf(stderr, "setup failed: %s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  ~Lua() { lua_close(L); }
  static Lua& Json() {
    static Lua lua(kJsonSetup);
    return lua;
  }
  static Lua& Pb() {
    static Lua lua(kPbSetup);
    return lua;
  }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Copied with its length, because encoded messages may hold zero bytes, and before the pop,
    // after which Lua may free a string nothing else refers to. An unset global gives an empty
    // string.
    std::string out(s != nullptr ? s : "", n);
    lua_pop(L, 1);
    return out;
  }
  lua_State* L;
};

// Whether lua-cjson can be loaded, asked of a state of its own so that the json documents are
// only made when a json case runs.
bool HasCjson() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const bool has = luaL_dostring(L, "require 'cjson'") == LUA_OK;
  lua_close(L);
  return has;
}

// Runs the Lua function made by `maker(arg)` (or the global `maker` itself when arg is null).
void RunLua(benchmark::State& state, Lua& lua, const char* maker, const char* arg, int64_t bytes) {
  lua_State* L = lua.L;
  // With an arg, the maker is called here, outside the timed loop, and leaves a closure that
  // already holds its input: ours_decode("small") returns a function that decodes docs.small. The
  // loop then times that closure alone.
  lua_getglobal(L, maker);
  if (arg != nullptr) {
    lua_pushstring(L, arg);
    lua_call(L, 1, 1);
  }
  const int fn = lua_gettop(L);
  for (auto _ : state) {
    // lua_pcall consumes the function it calls, so each iteration pushes a fresh copy from slot
    // fn.
    lua_pushvalue(L, fn);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // A full collection after the timed loop, so the next case in this state does not start with
  // this one's garbage.
  lua_gc(L, LUA_GCCOLLECT);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Length of the document's text in bytes. The encode cases use it as well, so their throughput is
// per byte of the source text, not of what the encoder wrote.
int64_t DocSize(const char* name) {
  lua_State* L = Lua::Json().L;
  lua_getglobal(L, "docs");
  lua_getfield(L, -1, name);
  const auto n = static_cast<int64_t>(lua_rawlen(L, -1));
  lua_pop(L, 2);
  return n;
}

void RegisterJson() {
  const bool cjson = HasCjson();
  if (!cjson) std::fprintf(stderr, "note: lua-cjson is not installed; its cases are skipped\n");
  // Five documents, two directions and two libraries make 20 cases, or 10 without lua-cjson.
  // `small`, `decode` and `ours` give the maker ours_decode and the case name
  // json/small/decode/rapidjson, so the two results for one input differ only in the last part of
  // the name.
  for (const char* doc : kJsonDocs) {
    for (const char* op : {"decode", "encode"}) {
      for (const char* who : {"ours", "cjson"}) {
        if (!cjson && std::string(who) == "cjson") continue;
        const std::string maker = std::string(who) + "_" + op;
        const std::string name = std::string("json/") + doc + "/" + op + "/" +
                                 (std::string(who) == "ours" ? "rapidjson" : "lua-cjson");
        // Lua::Json() and DocSize are called inside the lambda, when the case runs, so registering
        // creates no json state. maker is captured by value because it dies with this loop pass;
        // doc points to a string literal and outlives it.
        benchmark::RegisterBenchmark(name.c_str(), [maker, doc](benchmark::State& s) {
          RunLua(s, Lua::Json(), maker.c_str(), doc, DocSize(doc));
        });
      }
    }
  }
}

// libprotobuf's side of the pb cases: a descriptor pool built from our schema bytes, and messages
// parsed from our encoded bytes. Member order matters: members are destroyed in reverse, so the
// messages go before the factory that made their types, and the factory before the pool it reads.
struct Peer {
  google::protobuf::DescriptorPool pool;
  google::protobuf::DynamicMessageFactory factory{&pool};
  std::unique_ptr<google::protobuf::Message> message;
  std::string bytes;
  // The packed list and the small message, parsed from our bytes.
  std::unique_ptr<google::protobuf::Message> packed;
  std::unique_ptr<google::protobuf::Message> small;
  // Aborts on a failed parse, a failed round trip or a content mismatch, so a benchmark that
  // obtains a Peer has inputs both sides agree on.
  Peer() {
    google::protobuf::FileDescriptorSet set;
    if (!set.ParseFromString(Lua::Pb().Global("schema"))) std::abort();
    for (const auto& file : set.file()) pool.BuildFile(file);
    message = Make("bench.Player", "player_bytes");
    bytes = Lua::Pb().Global("player_bytes");
    CheckSameContent(*message, "bench.Player");
    packed = Make("bench.Packed", "packed_bytes");
    CheckSameContent(*packed, "bench.Packed");
    small = Make("bench.Small", "small_bytes");
    CheckSameContent(*small, "bench.Small");
  }
  // Creates an empty message of a type looked up by name at run time, then fills it from a Lua
  // global. New() hands ownership to the caller. The parse is itself a check that libprotobuf
  // accepts what pb.encode wrote.
  std::unique_ptr<google::protobuf::Message> Make(const char* type_name, const char* bytes_global) {
    const auto* type = pool.FindMessageTypeByName(type_name);
    std::unique_ptr<google::protobuf::Message> m(factory.GetPrototype(type)->New());
    if (!m->ParseFromString(Lua::Pb().Global(bytes_global))) std::abort();
    return m;
  }
  // Both sides must handle the same content: libprotobuf's serialization of what it parsed
  // from our bytes, decoded and encoded again by us, must parse to an equal message.
  void CheckSameContent(const google::protobuf::Message& message, const char* type_name) {
    const std::string theirs = message.SerializeAsString();
    lua_State* L = Lua::Pb().L;
    lua_getglobal(L, "pb_round_trip");
    lua_pushlstring(L, theirs.data(), theirs.size());
    lua_pushstring(L, type_name);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "round trip failed: %s\n", lua_tostring(L, -1));
      std::abort();
    }
    std::unique_ptr<google::protobuf::Message> again(message.New());
    size_t n = 0;
    // `ours` points into the Lua string on the stack, so it must be parsed before the pop below.
    const char* ours = lua_tolstring(L, -1, &n);
    // Messages are compared, not bytes: the two writers may put map entries such as those of
    // `stats` in different orders, so equal content can have different bytes.
    const bool same = again->ParseFromArray(ours, static_cast<int>(n)) &&
                      google::protobuf::util::MessageDifferencer::Equals(message, *again);
    lua_pop(L, 1);
    std::fprintf(stderr,
                 "pb %s: libprotobuf writes %zu bytes, our decode and encode of them %zu; "
                 "content %s\n",
                 type_name, theirs.size(), n, same ? "the same on both sides" : "DIFFERS");
    if (!same) std::abort();
  }
  static Peer& Get() {
    static Peer peer;
    return peer;
  }
};

void PbEncodeOurs(benchmark::State& state) {
  RunLua(state, Lua::Pb(), "pb_encode", nullptr, static_cast<int64_t>(Peer::Get().bytes.size()));
}
void PbDecodeOurs(benchmark::State& state) {
  RunLua(state, Lua::Pb(), "pb_decode", nullptr, static_cast<int64_t>(Peer::Get().bytes.size()));
}
void PbSerializePeer(benchmark::State& state) {
  Peer& peer = Peer::Get();
  std::string out;
  for (auto _ : state) {
    // clear() empties the string but keeps its storage, so later iterations write into a buffer
    // that is already large enough, while pb.encode hands back a Lua string from each call.
    out.clear();
    peer.message->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer.bytes.size()));
}
void PbParsePeer(benchmark::State& state) {
  Peer& peer = Peer::Get();
  for (auto _ : state) {
    peer.message->ParseFromString(peer.bytes);  // Clear() and parse into the same message
    benchmark::DoNotOptimize(peer.message.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer.bytes.size()));
}
// A new message per parse, as pb.decode makes a new table each time.
void PbParseFreshPeer(benchmark::State& state) {
  Peer& peer = Peer::Get();
  for (auto _ : state) {
    // Creation and destruction both fall inside the iteration, so this case also pays for freeing
    // the nested items and strings.
    std::unique_ptr<google::protobuf::Message> message(peer.message->New());
    message->ParseFromString(peer.bytes);
    benchmark::DoNotOptimize(message.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer.bytes.size()));
}
void PbEncodePackedOurs(benchmark::State& state) {
  RunLua(state, Lua::Pb(), "pb_encode_packed", nullptr,
         static_cast<int64_t>(Peer::Get().packed->ByteSizeLong()));
}
void PbEncodeSmallOurs(benchmark::State& state) {
  RunLua(state, Lua::Pb(), "pb_encode_small", nullptr, 14);
}
void PbSerializeOther(benchmark::State& state, google::protobuf::Message* message) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    message->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  // out still holds the last serialization; the message does not change between iterations, so its
  // size stands for each of them.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
// These macros register before main runs, so the pb cases stand ahead of the json cases that
// RegisterJson adds, and in the default order they run first.
BENCHMARK(PbEncodeOurs)->Name("pb/player/encode/pb");
BENCHMARK(PbEncodePackedOurs)->Name("pb/packed_int32_100k/encode/pb");
void PbSerializePackedPeer(benchmark::State& state) {
  PbSerializeOther(state, Peer::Get().packed.get());
}
void PbSerializeSmallPeer(benchmark::State& state) {
  PbSerializeOther(state, Peer::Get().small.get());
}
BENCHMARK(PbSerializePackedPeer)->Name("pb/packed_int32_100k/encode/DynamicMessage");
BENCHMARK(PbEncodeSmallOurs)->Name("pb/small_14_bytes/encode/pb");
BENCHMARK(PbSerializeSmallPeer)->Name("pb/small_14_bytes/encode/DynamicMessage");
BENCHMARK(PbSerializePeer)->Name("pb/player/encode/DynamicMessage");
BENCHMARK(PbDecodeOurs)->Name("pb/player/decode/pb");
BENCHMARK(PbParsePeer)->Name("pb/player/decode/DynamicMessage");
BENCHMARK(PbParseFreshPeer)->Name("pb/player/decode/DynamicMessage_new_each_time");

// A Lua function called as one benchmark iteration is: the global `maker`, or what
// `maker(arg)` returns when `arg` is given.
std::function<void()> LuaCase(Lua& lua, const char* maker, const char* arg = nullptr) {
  lua_State* L = lua.L;
  lua_getglobal(L, maker);
  if (arg != nullptr) {
    lua_pushstring(L, arg);
    lua_call(L, 1, 1);
  }
  // luaL_ref pops the function and keeps it alive in the registry. The closure carries only the
  // state pointer and the reference, so the state must outlive it, as the static Json and Pb
  // states do. maker and arg are not kept, so callers may pass pointers into temporary strings.
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return [L, ref] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
    lua_pop(L, 1);
  };
}

// `ballast`: the json documents are live in the pb state too, as a game's data would be.
void RunPairedPb(int rounds, double batch_ms, bool ballast) {
  Peer& peer = Peer::Get();
  auto serialize = [&peer, out = std::string()]() mutable {
    out.clear();
    peer.message->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  };
  auto parse = [&peer] {
    peer.message->ParseFromString(peer.bytes);
    benchmark::DoNotOptimize(peer.message.get());
  };
  auto parse_new = [&peer] {
    std::unique_ptr<google::protobuf::Message> message(peer.message->New());
    message->ParseFromString(peer.bytes);
    benchmark::DoNotOptimize(message.get());
  };
  // Makes a serializer for one message, each with an output buffer of its own that is reused from
  // call to call. It holds a raw pointer; the static Peer keeps the message alive.
  auto serialize_of = [](google::protobuf::Message* m) {
    return [m, out = std::string()]() mutable {
      out.clear();
      m->SerializeToString(&out);
      benchmark::DoNotOptimize(out.data());
    };
  };
  if (!ballast) {
    // Our decode is listed twice, so each of the two libprotobuf variants has batches of ours run
    // beside it rather than being set against a figure from another row.
    bench::RunPaired(
        {{"pb encode", "pb.encode", "serialize", LuaCase(Lua::Pb(), "pb_encode"), serialize},
         {"pb encode packed 100k", "pb.encode", "serialize", LuaCase(Lua::Pb(), "pb_encode_packed"),
          serialize_of(peer.packed.get())},
         {"pb encode 14 bytes", "pb.encode", "serialize", LuaCase(Lua::Pb(), "pb_encode_small"),
          serialize_of(peer.small.get())},
         {"pb decode", "pb.decode", "parse, reused", LuaCase(Lua::Pb(), "pb_decode"), parse},
         {"pb decode", "pb.decode", "parse, new msg", LuaCase(Lua::Pb(), "pb_decode"), parse_new}},
        rounds, batch_ms);
    return;
  }
  lua_State* L = Lua::Pb().L;
  // Fills this state's globals docs, values and cjson_values, which keep the data live. The script
  // sets none of the names kPbSetup uses, so the pb functions and inputs stay as they were.
  // Nothing removes the documents again, so the run without ballast must come first.
  if (luaL_dostring(L, kJsonSetup) != LUA_OK) {
    std::fprintf(stderr, "ballast failed: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  // Clears the intermediate strings and tables left from building the documents, so that the live
  // data is what loads the collector.
  lua_gc(L, LUA_GCCOLLECT);
  std::printf("\nThe same, with the json documents and their decoded values live in the pb state:");
  bench::RunPaired(
      {{"pb decode", "pb.decode", "parse, reused", LuaCase(Lua::Pb(), "pb_decode"), parse},
       {"pb decode", "pb.decode", "parse, new msg", LuaCase(Lua::Pb(), "pb_decode"), parse_new}},
      rounds, batch_ms);
}

// rapidjson beside lua-cjson and beside the RapidJSON peer (rapidjson_peer.h) in alternating
// batches, each document and direction. Both make the same garbage per call; a full collection
// before each batch keeps a collector cycle begun by one side's batch from being paid by the
// other's.
void RunPairedJson(int rounds, double batch_ms) {
  Lua& lua = Lua::Json();
  lua_State* L = lua.L;
  lua_getglobal(L, "check_peer");
  // check_peer raises an error on a difference in type or structure, or in a number beyond a
  // relative 1e-15, and otherwise returns a report that counts the numbers off by less. It
  // compares ours with json_peer only; lua-cjson takes no part.
  if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
    std::fprintf(stderr, "the RapidJSON peer differs from ours: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
  lua_pop(L, 1);
  std::vector<bench::PairedCase> cases;
  std::vector<std::string> names;
  // At most 5 documents × 2 directions × 2 peers = 20 names, reserved up front: a reallocation
  // would move the strings, and the c_str() pointers put into `cases` could then dangle, since a
  // short name such as "text decode" may be stored inside the string object itself.
  names.reserve(std::size(kJsonDocs) * 4);
  const bool cjson = HasCjson();
  for (const char* peer : {"cjson", "peer"}) {
    if (!cjson && std::string(peer) == "cjson") continue;
    for (const char* doc : kJsonDocs) {
      for (const char* op : {"decode", "encode"}) {
        names.push_back(std::string(doc) + " " + op);
        // For `text` and `encode` the two sides are ours_encode("text") and cjson_encode("text")
        // or peer_encode("text"). Both closures live in the same state and so share one collector,
        // which the last member runs in full.
        cases.push_back({names.back().c_str(), "rapidjson",
                         std::string(peer) == "cjson" ? "lua-cjson" : "RapidJSON SAX",
                         LuaCase(lua, (std::string("ours_") + op).c_str(), doc),
                         LuaCase(lua, (std::string(peer) + "_" + op).c_str(), doc),
                         [L] { lua_gc(L, LUA_GCCOLLECT); }});
      }
    }
  }
  bench::RunPaired(cases, rounds, batch_ms);
}

// Takes --name=value out of argv.
const char* TakeFlag(int* argc, char** argv, const char* name) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < *argc; ++i) {
    // The '=' test keeps a longer flag that merely starts with `name` from matching. For
    // --pb_rounds=5 and the name --pb_rounds, n is 11, argv[i][11] is '=' and the value is "5".
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') {
      const char* value = argv[i] + n + 1;
      // Closes the gap so that benchmark::Initialize does not meet the flag. Only pointers move,
      // so `value` stays valid. The search ends with this match: a second copy of the same flag
      // stays in argv.
      for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
      --*argc;
      return value;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flags are taken out before Initialize parses the rest; one that is not given yields
  // null, and its default applies below.
  const char* rounds_flag = TakeFlag(&argc, argv, "--pb_rounds");
  const char* batch_flag = TakeFlag(&argc, argv, "--pb_batch_ms");
  const char* ballast_flag = TakeFlag(&argc, argv, "--pb_ballast");
  const char* gc_flag = TakeFlag(&argc, argv, "--pb_gc");
  const char* json_rounds_flag = TakeFlag(&argc, argv, "--json_rounds");
  if (gc_flag != nullptr && std::strcmp(gc_flag, "generational") == 0) {
    // Lua::Pb() first builds the state and runs its setup under the default collector; the switch
    // then holds for the later pb measurements, the ballast run included. The zeros keep the
    // collector's current parameters. A value other than `generational` changes nothing.
    lua_gc(Lua::Pb().L, LUA_GCGEN, 0, 0);
    std::printf("pb state: generational collector\n");
  }
  RegisterJson();
  // Builds the libprotobuf side now, so that its content checks run, and can abort, before
  // anything is timed.
  Peer::Get();
  benchmark::Initialize(&argc, argv);
  // atoi gives 0 for text that is not a number, so --pb_rounds=x skips the paired pb runs just as
  // 0 does.
  const int rounds = rounds_flag != nullptr ? std::atoi(rounds_flag) : 21;
  const double batch_ms = batch_flag != nullptr ? std::atof(batch_flag) : 20.0;
  const int json_rounds = json_rounds_flag != nullptr ? std::atoi(json_rounds_flag) : 21;
  // First, while the process has made no json state.
  if (rounds > 0) RunPairedPb(rounds, batch_ms, false);
  benchmark::RunSpecifiedBenchmarks();
  if (json_rounds > 0) RunPairedJson(json_rounds, batch_ms);
  benchmark::Shutdown();
  // Last, because it loads the documents into the pb state for good. It is skipped when
  // --pb_ballast reads as 0, and also when --pb_rounds does, since it shares that count.
  if (rounds > 0 && (ballast_flag == nullptr || std::atoi(ballast_flag) != 0)) {
    RunPairedPb(rounds, batch_ms, true);
  }
  return 0;
}
