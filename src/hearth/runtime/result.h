#pragma once
// The one error channel of the system's layers: a routine answers either its value or an
// error, and the answer cannot be dropped silently. `Error` carries a reason in plain words,
// the text that goes to the log or the dialog as it stands; a layer with more to say (the
// stream reader's byte offset) names its own error type. `Status` is the answer without a
// value. `Pending` is the answer of a coroutine routine, read once the routine that fills it
// has ended (a routine returns no value). Values only; thread-compatible.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace hearth {

struct Error {
  std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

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
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Precondition: !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

// The error text of `status`, empty when it succeeded.
inline std::string ErrorText(const Status& status) {
  return status ? std::string() : status.error().message;
}

// What a routine answers: filled once before it ends, read after `co_await` on it.
template <class T>
class Pending {
 public:
  [[nodiscard]] bool keepWaiting() const { return !answer_; }
  void Set(T answer) { answer_.emplace(std::move(answer)); }
  // Precondition: set (the routine has ended).
  [[nodiscard]] const T& answer() const { return *answer_; }

 private:
  std::optional<T> answer_;
};

}  // namespace hearth
