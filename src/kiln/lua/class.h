#pragma once
// Registration of a native class under a namespace table. Static members live on the class
// table (hearth.Assets.LoadAsset), instance members on the userdata (request:Release()).
// Members not registered are unreachable and raise "'Foo' has no member 'Bar'". Engine objects
// (kiln::Object) cross as userdata watching the object; other classes cross by value into
// userdata owned by Lua. Register base classes before derived ones. Machine thread only.
//
//   ns.Class<Request>("AssetRequest")
//       .Method("Release", &Request::Release)
//       .Field("name", &Request::name)
//       .ReadOnlyProperty("isDone", &Request::isDone)
//       .StaticProperty("Instance", [] { return Request::Instance(); });

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <typeindex>

#include "kiln/lua/bind.h"
#include "kiln/lua/class_registry.h"

namespace kiln::lua {

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(lua_State* L, detail::ClassInfo& cls) : L_(L), cls_(&cls) {
    if constexpr (std::is_base_of_v<kiln::Object, T>) {
      cls.fromObject = [](kiln::Object* o) -> void* { return dynamic_cast<T*>(o); };
    }
  }

  // Lets scripts create an instance with no arguments: Foo() or Foo.new(). The instance is
  // owned by Lua and destroyed by its finalizer.
  ClassBuilder& Constructor() requires std::is_default_constructible_v<T> {
    const detail::ClassInfo* cls = cls_;
    cls_->construct = [cls](lua_State* L) {
      lua_settop(L, 0);
      detail::Reserve(L, 2);
      void* memory = lua_newuserdatauv(L, sizeof(detail::ValueBox<T>), 0);
      auto* box = new (memory) detail::ValueBox<T>(cls);
      detail::SetClassMetatable(L, *cls);
      if constexpr (std::is_base_of_v<kiln::Object, T>) detail::CacheObject(L, &box->value);
      return 1;
    };
    return *this;
  }

  // Engine objects: the factory makes an object owned by the engine; scripts get a userdata
  // watching it.
  ClassBuilder& Constructor(
      std::function<T*()> factory) requires std::is_base_of_v<kiln::Object, T> {
    cls_->construct = [factory = std::move(factory)](lua_State* L) {
      lua_settop(L, 0);
      Stack<T*>::Push(L, factory());
      return 1;
    };
    return *this;
  }

  // Value classes made from arguments: Foo(a, b) or Foo.new(a, b) calls `make(a, b)`, its
  // parameters read as a static method's are ("bad argument #1 to 'Foo.new' ...").
  template <class F>
  ClassBuilder& Constructor(F make) requires(!std::is_base_of_v<kiln::Object, T>) {
    static_assert(std::is_same_v<std::remove_cvref_t<typename detail::SignatureOf<F>::Ret>, T>,
                  "the maker answers the class's value");
    cls_->construct = [make = std::move(make), name = Qualified("new")](lua_State* L) mutable {
      return detail::Invoke<false>(L, make, name);
    };
    return *this;
  }

  // `a == b` compares the values (operator==) for two instances of T; the default compares
  // identity. For value classes.
  ClassBuilder& ValueEquality() requires(!std::is_base_of_v<kiln::Object, T> &&
                                         std::equality_comparable<T>) {
    detail::SetInstanceMetamethod(L_, *cls_, "__eq", detail::Guarded<&ValueEq>);
    return *this;
  }

  // Members of B become reachable from T. B must be registered already.
  template <class B>
  ClassBuilder& Base() requires std::is_base_of_v<B, T> {
    detail::SetBase(L_, *cls_, detail::ClassOf(L_, typeid(B)),
                    [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // An instance method: a member function pointer, or a callable whose first parameter is
  // the object (T&, const T& or T*).
  template <class F>
  ClassBuilder& Method(const std::string& name, F f) {
    detail::Reserve(L_, 2);
    detail::PushBound<true>(L_, std::move(f), Qualified(name));
    detail::AddMethod(L_, *cls_, name, false);
    return *this;
  }

  template <class F>
  ClassBuilder& StaticMethod(const std::string& name, F f) {
    detail::Reserve(L_, 2);
    detail::PushBound<false>(L_, std::move(f), Qualified(name));
    detail::AddMethod(L_, *cls_, name, true);
    return *this;
  }

  template <class M>
  ClassBuilder& Field(const std::string& name, M T::*member) {
    return Property(
        name, [member](const T& self) -> const M& { return self.*member; },
        [member](T& self, M value) { self.*member = std::move(value); });
  }

  template <class M>
  ClassBuilder& ReadOnlyField(const std::string& name, M T::*member) {
    return ReadOnlyProperty(name, [member](const T& self) -> const M& { return self.*member; });
  }

  // get: `M (T::*)() const` or a callable taking the object; set: `void (T::*)(M)` or a
  // callable taking the object and the value.
  template <class G, class S>
  ClassBuilder& Property(const std::string& name, G get, S set) {
    detail::AddProperty(L_, *cls_, name, Getter(std::move(get)), Setter(name, std::move(set)),
                        false);
    return *this;
  }

  template <class G>
  ClassBuilder& ReadOnlyProperty(const std::string& name, G get) {
    detail::AddProperty(L_, *cls_, name, Getter(std::move(get)), {}, false);
    return *this;
  }

  // get: a callable with no parameters; set: a callable taking the value.
  template <class G, class S>
  ClassBuilder& StaticProperty(const std::string& name, G get, S set) {
    detail::AddProperty(L_, *cls_, name, StaticGetter(std::move(get)),
                        StaticSetter(name, std::move(set)), true);
    return *this;
  }

  template <class G>
  ClassBuilder& StaticReadOnlyProperty(const std::string& name, G get) {
    detail::AddProperty(L_, *cls_, name, StaticGetter(std::move(get)), {}, true);
    return *this;
  }

  // A class-level variable read and written in place.
  template <class M>
  ClassBuilder& StaticField(const std::string& name, M* variable) {
    return StaticProperty(
        name, [variable]() -> const M& { return *variable; },
        [variable](M value) { *variable = std::move(value); });
  }

 private:
  static int ValueEq(lua_State* L) {
    const detail::ClassInfo& cls = detail::ClassOf(L, typeid(T));
    auto value = [&](int index) -> const T* {
      detail::Box* box = detail::ToBox(L, index);
      void* p = box ? box->get() : nullptr;
      return p ? static_cast<const T*>(box->cls->CastTo(p, &cls)) : nullptr;
    };
    const T* a = value(1);
    const T* b = value(2);
    lua_pushboolean(L, a && b && *a == *b);
    return 1;
  }

  std::string Qualified(const std::string& name) const { return cls_->name + "." + name; }

  template <class G>
  static detail::Accessor Getter(G get) {
    return [get = std::move(get)](lua_State* L, void* p) {
      T* self = static_cast<T*>(p);
      if constexpr (std::is_invocable_v<G&, T&>) {
        return detail::PushResult<std::invoke_result_t<G&, T&>>(L, std::invoke(get, *self));
      } else {
        return detail::PushResult<std::invoke_result_t<G&, T*>>(L, std::invoke(get, self));
      }
    };
  }

  template <class S>
  detail::Accessor Setter(const std::string& name, S set) {
    using Args = typename detail::SignatureOf<S>::Args;
    using V = std::tuple_element_t<1, Args>;
    return [set = std::move(set), full = Qualified(name)](lua_State* L, void* p) mutable {
      T* self = static_cast<T*>(p);
      auto value = ReadValue<V>(L, full);
      if constexpr (std::is_invocable_v<S&, T&, V>) {
        std::invoke(set, *self, detail::Unwrap<V>(value));
      } else {
        std::invoke(set, self, detail::Unwrap<V>(value));
      }
      return 0;
    };
  }

  template <class G>
  static detail::Accessor StaticGetter(G get) {
    return [get = std::move(get)](lua_State* L, void*) {
      return detail::PushResult<std::invoke_result_t<G&>>(L, std::invoke(get));
    };
  }

  template <class S>
  detail::Accessor StaticSetter(const std::string& name, S set) {
    using V = std::tuple_element_t<0, typename detail::SignatureOf<S>::Args>;
    return [set = std::move(set), full = Qualified(name)](lua_State* L, void*) mutable {
      auto value = ReadValue<V>(L, full);
      std::invoke(set, detail::Unwrap<V>(value));
      return 0;
    };
  }

  template <class V>
  static detail::Holder<V> ReadValue(lua_State* L, const std::string& full) {
    try {
      return detail::ReadArg<V>(L, 3, 1, full);
    } catch (const detail::ArgError& e) {
      throw std::runtime_error("invalid value for '" + full + "' (" + e.problem + ")");
    }
  }

  lua_State* L_;
  detail::ClassInfo* cls_;
};

}  // namespace kiln::lua
