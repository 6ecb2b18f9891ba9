#pragma once
// The error channel of the stream reader, binder and writer: a failure carries the byte offset
// in the stream where it was found and a reason in plain words, in the system's Result type.
// Values only; thread-compatible.

#include <cstddef>
#include <string>

#include "hearth/runtime/result.h"

namespace hearth::nrbf {

struct Error {
  std::size_t offset = 0;
  std::string reason;

  // "at byte N: reason", the form used in logs and error texts.
  std::string ToString() const { return "at byte " + std::to_string(offset) + ": " + reason; }
};

// The system's result type with this layer's error.
template <class T>
using Result = hearth::Result<T, Error>;

}  // namespace hearth::nrbf
