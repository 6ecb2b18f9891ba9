#pragma once
// Turns C++ callables into native bodies that read their arguments from the Lua stack and push
// their results: free functions, lambdas and member function pointers (whose object comes
// first). Argument errors read "bad argument #N to 'Name' (number expected, got nil)"; a
// method called on something else reads "bad self to 'Name' (...)". Also the conversion of
// std::function parameters: a Lua function becomes a callback holding a reference that is
// dropped with the std::function. Machine thread only.

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kiln/lua/function.h"

namespace kiln::lua {
namespace detail {

template <class M>
struct CallOperator;
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) const> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...)> : CallOperator<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) const noexcept> : CallOperator<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) noexcept> : CallOperator<R (C::*)(A...) const> {};

// Lambdas and other function objects: the parameters of their call operator.
template <class F>
struct Signature : CallOperator<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
// Member function pointers take their object as the first parameter.
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Ret = R;
  using Args = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};

template <class F>
using SignatureOf = Signature<std::decay_t<F>>;

template <class A>
constexpr bool kByObject = BoundClass<std::remove_cvref_t<A>> && !std::is_pointer_v<A>;

// What an argument is read into before the call.
template <class A>
using Holder = std::conditional_t<kByObject<A>, std::remove_cvref_t<A>*, std::remove_cvref_t<A>>;

std::string ArgMessage(int argNo, std::string_view name, std::string_view problem);

// A bad argument: the full message plus the bare problem ("number expected, got nil").
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string message, std::string problem)
      : std::runtime_error(std::move(message)), problem(std::move(problem)) {}
  std::string problem;
};

// `name` is the callee's name, or a callable answering it (asked only when an argument is bad).
template <class N>
std::string_view NameOf(const N& name) {
  if constexpr (std::is_invocable_v<const N&>) {
    return name();
  } else {
    return name;
  }
}

template <class A, class N>
Holder<A> ReadArg(lua_State* L, int index, int argNo, const N& name) {
  using D = std::remove_cvref_t<A>;
  try {
    if constexpr (std::is_same_v<D, Values>) {
      Values rest;
      for (int i = index, top = lua_gettop(L); i <= top; ++i)
        rest.items.push_back(Value::FromStack(L, i));
      return rest;
    } else if constexpr (kByObject<A>) {
      D* p = Stack<D*>::Get(L, index);
      if (!p) ThrowBad(L, index, ClassOf(L, typeid(D)).name);
      return p;
    } else {
      return Stack<D>::Get(L, index);
    }
  } catch (const BadValue& e) {
    throw ArgError(ArgMessage(argNo, NameOf(name), e.what()), e.what());
  }
}

template <class A>
decltype(auto) Unwrap(Holder<A>& h) {
  if constexpr (kByObject<A>) {
    return static_cast<A>(*h);
  } else if constexpr (std::is_lvalue_reference_v<A>) {
    return static_cast<A>(h);
  } else {
    return std::move(h);
  }
}

// A native function runs with at least LUA_MINSTACK free slots, so a single result needs no
// reservation; pushes that need more reserve for themselves.
template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, Values>) {
    Reserve(L, static_cast<int>(r.items.size()));
    for (const Value& v : r.items) v.Push(L);
    return static_cast<int>(r.items.size());
  } else if constexpr (std::is_lvalue_reference_v<R> && std::is_base_of_v<kiln::Object, D>) {
    Stack<D*>::Push(L, &r);
    return 1;
  } else {
    Stack<D>::Push(L, std::forward<R>(r));
    return 1;
  }
}

template <bool Method, class F, class N, class... A, size_t... I>
int InvokeWith(lua_State* L, F& f, const N& name, std::tuple<A...>*, std::index_sequence<I...>) {
  using R = typename SignatureOf<F>::Ret;
  std::tuple<Holder<A>...> args{ReadArg<A>(
      L, 1 + static_cast<int>(I), Method ? static_cast<int>(I) : static_cast<int>(I) + 1, name)...};
  if constexpr (std::is_void_v<R>) {
    std::invoke(f, Unwrap<A>(std::get<I>(args))...);
    return 0;
  } else {
    return PushResult<R>(L, std::invoke(f, Unwrap<A>(std::get<I>(args))...));
  }
}

// Calls `f` with arguments from stack index 1; `Method` numbers the first argument as the
// object (#0, "bad self").
template <bool Method, class F, class N>
int Invoke(lua_State* L, F& f, const N& name) {
  using Args = typename SignatureOf<F>::Args;
  return InvokeWith<Method>(L, f, name, static_cast<Args*>(nullptr),
                            std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// The lua_CFunction of a bound callable. A stateless callable (a lambda without captures) is
// made afresh, so the fast path never reads the closure's payload; the payload's name is read
// only for an error message.
template <class F, bool Method>
int CallBound(lua_State* L) {
  int n = CallGuarded(L, [L] {
    auto name = [L]() -> std::string_view { return RunningNative(L).name; };
    if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>) {
      F f{};
      return Invoke<Method>(L, f, name);
    } else {
      return Invoke<Method>(L, static_cast<NativeOf<F>&>(RunningNative(L)).fn, name);
    }
  });
  if (n < 0) return lua_error(L);
  return n;
}

// Pushes a Lua function calling `f`.
template <bool Method, class F>
void PushBound(lua_State* L, F f, std::string name) {
  PushNativeClosure(L, CallBound<F, Method>, std::move(f), std::move(name));
}

}  // namespace detail

// A Lua function seen as a native callback. Holds its reference until dropped.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static void Push(lua_State* L, const std::function<R(A...)>& fn) {
    if (!fn) return lua_pushnil(L);
    if (auto* lua = fn.template target<Function<R(A...)>>()) return lua->ref().Push(L);
    detail::PushBound<false>(L, fn, "callback");
  }
  static std::function<R(A...)> Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return {};
    return Function<R(A...)>(Stack<FunctionRef>::Get(L, index));
  }
};

// Pushes a native function made from any callable.
template <class F>
void PushFunction(lua_State* L, F f, std::string name) {
  detail::PushBound<false>(L, std::move(f), std::move(name));
}

}  // namespace kiln::lua
