#pragma once
// The single byte range of a "Range" request header, resolved against a file size.
// Stateless; safe from any thread.

#include <cstdint>
#include <string_view>

namespace hearth::serve {

struct ByteRange {
  enum class Kind {
    None,           // no usable range: serve the whole body (absent, malformed or multi-range)
    Satisfiable,    // serve [first, last] as 206
    Unsatisfiable,  // 416
  };
  Kind kind = Kind::None;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Understands "bytes=a-b", "bytes=a-" and "bytes=-n". A range starting at or past the end,
// or a zero-length suffix, is unsatisfiable; an end past the file is clamped to it.
[[nodiscard]] ByteRange ParseByteRange(std::string_view header, std::uint64_t size);

}  // namespace hearth::serve
