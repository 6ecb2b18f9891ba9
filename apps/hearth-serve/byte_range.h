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

// Whether a range request's "If-Range" value names the file's current version: the entity
// tag (strong comparison only; a weak tag never matches) or the Last-Modified date exactly.
// A mismatch means the file changed since the client's first response: serve it whole.
[[nodiscard]] bool IfRangeMatches(std::string_view ifRange, std::string_view etag,
                                  std::string_view lastModified);

}  // namespace hearth::serve
