#pragma once

// Lua tables to protobuf wire bytes and back, driven by the module's own type tables. The wire
// primitives (varints, zigzag, fixed-width values, tags, skipping) are libprotobuf's. The
// functions call the Lua API, so every C++ object they use lives in a Scratch owned by a Lua
// box; they report failures through the scratch's `error`, never by raising. Bounded by
// kMaxDepth nested messages. Same thread rules as the Lua state.

#include <google/protobuf/io/coded_stream.h>

#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kiln/luamod/pb_state.h"

namespace kiln::luamod::pb {

inline constexpr int kMaxDepth = 100;
inline constexpr const char* kScratchType = "pb.scratch";
// Where a hook's error value waits, in the Lua registry, to be raised again.
inline constexpr const char* kHookErrorKey = "kiln.pb.hookerror";

// A growable byte buffer without the zero-filling of std::string::resize.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  // Room for `n` more bytes at end(); throws std::bad_alloc.
  uint8_t* Reserve(size_t n);
  uint8_t* end() { return data_ + size_; }
  void Commit(size_t n) { size_ += n; }
  void Append(const void* p, size_t n);
  // Opens room for `n` bytes at `at` by moving the tail.
  void Insert(size_t at, size_t n);
  void Clear() { size_ = 0; }
  void Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  const char* data() const { return reinterpret_cast<const char*>(data_); }
  uint8_t* bytes() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Scratch {
  Bytes out;
  std::optional<google::protobuf::io::CodedInputStream> in;
  std::string error;
  bool bare_error = false;  // `error` is a hook's own error or a limit, not about the value given
  // Element counts of the repeated fields of the messages being decoded, one run of
  // Type::fields.size() entries per nesting level that has repeated fields.
  std::vector<uint32_t> counts;
  bool in_use = false;  // the registry's reusable scratch is taken by a call
};

// Stack slots of the registry's Lua-side tables, 0 when not needed: hooks by type name, the
// cached default tables, and the name cache (State::NameSlot -> name string), which saves
// hashing and interning a field name for every key written or read.
struct LuaTables {
  int decode_hooks = 0;
  int encode_hooks = 0;
  int defaults = 0;
  int names = 0;
  int list_meta = 0;  // pb.defaults("*array") / ("*map"): metatables of decoded lists and maps
  int map_meta = 0;
};

// Appends the encoding of the table at absolute `index` as `type` to s->out.
[[nodiscard]] bool Encode(lua_State* L, State* state, const Type* type, int index,
                          const LuaTables& tables, Scratch* s);

// Decodes `size` bytes as `type` into the table at absolute `target` (a new table when 0) and
// leaves the result (the table, or what a decode hook returned) on the stack; `root_hook` false
// runs hooks for nested messages only.
[[nodiscard]] bool Decode(lua_State* L, State* state, const Type* type, const char* bytes,
                          size_t size, int target, const LuaTables& tables, Scratch* s,
                          bool root_hook = true);

// Pushes a new default table of `type` (the fields with Field::in_defaults; __index is itself).
void PushDefaultsTable(lua_State* L, const Type* type, const Options& options);
// Pushes the default value of a singular field (nil for messages); enum names come from the name
// cache at stack slot `names` when it is not 0.
void PushDefault(lua_State* L, const Field& field, const Options& options, int names = 0);
// Pushes a 64-bit value the way the int64 options ask.
void PushInt64(lua_State* L, uint64_t bits, bool is_signed, Int64Mode mode);
// The 64-bit pattern of an integer value as encode takes it: integers, integral floats, decimal
// or hex text with an optional "#" (wrapping modulo 2^64), or other text Lua reads as an
// integral number. False for anything else.
[[nodiscard]] bool ToBits(lua_State* L, int index, uint64_t* out);

}  // namespace kiln::luamod::pb
