/*
 * Carries load requests and asset types between C++ and Lua. A pushed request becomes a userdata
 * holding its own shared_ptr plus a pointer adjusted to the class the script sees. Taking one back
 * checks that box against the wanted class and hands out the same shared_ptr, so both sides own
 * one object.
 */
#include "hearth/script/script_asset_handles.h"

#include <cstdio>
#include <string>

#include "hearth/assets/bundle_request.h"
#include "kiln/lua/class_registry.h"

namespace hearth {
namespace {

using kiln::lua::detail::Box;
using kiln::lua::detail::ClassInfo;

// A userdata sharing ownership of a request; `ptr` is the request as the box's class.
struct SharedRequestBox final : Box {
  SharedRequestBox(const ClassInfo* c, std::shared_ptr<resfw::AssetRequest> r, void* p)
      : Box(c), request(std::move(r)), ptr(p) {}
  void* get() override { return ptr; }
  std::shared_ptr<resfw::AssetRequest> request;
  void* ptr;
};

}  // namespace

void PushAssetRequest(lua_State* L, std::shared_ptr<resfw::AssetRequest> request) {
  if (!request) return lua_pushnil(L);
  kiln::lua::detail::Reserve(L, 2);
  auto* core = kiln::lua::detail::GetCore(L);
  const ClassInfo* cls = &kiln::lua::detail::ClassOf(L, typeid(resfw::AssetRequest));
  void* p = request.get();
  // The class and the pointer must change together, because a BundleRequest may sit at another
  // address than its AssetRequest base. If BundleRequest is not registered, both stay at the base.
  if (auto* bundle = dynamic_cast<resfw::BundleRequest*>(request.get())) {
    if (const ClassInfo* b = core->Find(typeid(resfw::BundleRequest))) {
      cls = b;
      p = bundle;
    }
  }
  void* memory = lua_newuserdatauv(L, sizeof(SharedRequestBox), 0);
  new (memory) SharedRequestBox(cls, std::move(request), p);
  kiln::lua::detail::SetClassMetatable(L, *cls);
}

std::shared_ptr<resfw::AssetRequest> ToAssetRequest(lua_State* L, int index, const ClassInfo& cls) {
  if (lua_isnoneornil(L, index)) return nullptr;
  // A userdata of another box kind fails this cast even if its class fits, since it has no
  // shared_ptr to hand out.
  auto* box = dynamic_cast<SharedRequestBox*>(kiln::lua::detail::ToBox(L, index));
  // CastTo serves only as the check here; the static cast in Stack::Get relies on it having
  // passed.
  if (!box || !box->cls->CastTo(box->get(), &cls)) kiln::lua::detail::ThrowBad(L, index, cls.name);
  return box->request;
}

}  // namespace hearth

namespace kiln::lua {

hearth::AssetTypeArg Stack<hearth::AssetTypeArg>::Get(lua_State* L, int index) {
  // Testing the type, not convertibility, sends the string "1" to the name lookup below instead of
  // reading it as number 1.
  if (lua_type(L, index) == LUA_TNUMBER) {
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, index, &ok);
    // The range check comes before the narrowing cast: 257 would otherwise wrap to 1 and pass as
    // TextAsset. A float such as 3.0 converts with ok set, while 1.5 leaves ok at 0 and is
    // reported through %g.
    if (ok && v >= 0 && v <= 255 && kiln::IsKnownAssetType(static_cast<std::uint8_t>(v)))
      return {static_cast<kiln::AssetType>(v)};
    char text[32];
    if (ok) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
      std::snprintf(text, sizeof text, "%g", static_cast<double>(lua_tonumber(L, index)));
    }
    throw BadValue(std::string("asset type expected, got number ") + text);
  }
  if (lua_type(L, index) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    if (auto t = kiln::ParseAssetType(std::string_view(s, len))) return {*t};
    throw BadValue("asset type expected, got '" + std::string(s, len) + "'");
  }
  detail::ThrowBad(L, index, "asset type");
}

}  // namespace kiln::lua
