#pragma once
// The error channel of the stream reader, binder and writer: a failure carries the byte offset
// in the stream where it was found and a reason in plain words. Values only; thread-compatible.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace hearth::nrbf {

struct Error {
  std::size_t offset = 0;
  std::string reason;

  // "at byte N: reason", the form used in logs and error texts.
  std::string ToString() const { return "at byte " + std::to_string(offset) + ": " + reason; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Preconditions: ok() for value(), !ok() for error().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace hearth::nrbf
