#pragma once

// A JSON peer for the "rapidjson" module's benchmarks: decode and encode as a straightforward
// module over RapidJSON writes them. Decode runs RapidJSON's single-pass SAX reader with its
// default flags (its own number conversion) and a handler that builds the Lua value on the
// stack; encode walks the value into rapidjson::Writer<StringBuffer>. Benchmark use only: no
// depth limit, no error handling beyond returning nil and a message. Same thread rules as the
// Lua state.

#include <lua.hpp>

namespace bench {

// Pushes a table {decode = f(text), encode = f(value)}. Decoded tables get the "rapidjson"
// module's array and object metatables (it must be loaded first), so both build the same values.
void PushJsonPeer(lua_State* L);

}  // namespace bench
