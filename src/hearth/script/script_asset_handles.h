#pragma once
// How the asset runtime's values cross into Lua. Load requests are shared: a script holds a
// userdata that shares ownership of the request object (so reading a request that has been
// unloaded reads its final state, never freed memory) and reaches scripts as the most derived
// registered class (BundleRequest, else AssetRequest); taking one back gives the same
// shared_ptr. Asset types cross as their numbers in kiln.AssetType or their names, checked.
// Include this header before any code that moves these types across. Main thread only.

#include <memory>
#include <type_traits>

#include "hearth/assets/asset_request.h"
#include "kiln/bundle/asset_type.h"
#include "kiln/lua/stack.h"

namespace hearth {

// An asset-type parameter: kiln.AssetType.TextAsset (1) or "TextAsset".
struct AssetTypeArg {
  kiln::AssetType type = kiln::AssetType::TextAsset;
};

// Pushes the request (nil for null) as its most derived registered class.
void PushAssetRequest(lua_State* L, std::shared_ptr<resfw::AssetRequest> request);
// The request at `index` as `cls`, null for nil; throws BadValue for other values.
std::shared_ptr<resfw::AssetRequest> ToAssetRequest(lua_State* L, int index,
                                                    const kiln::lua::detail::ClassInfo& cls);

}  // namespace hearth

namespace kiln::lua {

template <class T>
requires std::is_base_of_v<hearth::resfw::AssetRequest, T>
struct Stack<std::shared_ptr<T>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& request) {
    hearth::PushAssetRequest(L, request);
  }
  static std::shared_ptr<T> Get(lua_State* L, int index) {
    auto request = hearth::ToAssetRequest(L, index, detail::ClassOf(L, typeid(T)));
    if constexpr (std::is_same_v<T, hearth::resfw::AssetRequest>) {
      return request;
    } else {
      return std::static_pointer_cast<T>(std::move(request));
    }
  }
};

template <>
struct Stack<hearth::AssetTypeArg> {
  static void Push(lua_State* L, hearth::AssetTypeArg t) {
    lua_pushinteger(L, static_cast<lua_Integer>(t.type));
  }
  static hearth::AssetTypeArg Get(lua_State* L, int index);
};

}  // namespace kiln::lua
