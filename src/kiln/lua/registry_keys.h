#pragma once
// Addresses used as light-userdata keys in the Lua registry and in class metatables.

namespace kiln::lua::detail {

inline const char kBoxMarker = 0;    // present in every class metatable
inline const char kObjectCache = 0;  // registry: engine object address -> its userdata (weak)

}  // namespace kiln::lua::detail
