#pragma once
// The one way this code base reads JSON text into a RapidJSON document: iteratively, with at
// most `maxDepth` open arrays and objects. RapidJSON's default parser recurses once per level,
// so a few hundred kilobytes of "[[[…" from a server or a damaged file would overflow the
// stack; here such a text is an ordinary error at the offset of the bracket that went too
// deep, and every later walk over an accepted document stays shallow too. Thread-compatible;
// no shared state.

#include <rapidjson/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiln {

// Deeper than any real content, shallow enough for every recursive walk over a document.
inline constexpr int kJsonMaxDepth = 1000;

struct JsonError {
  std::string message;  // "nesting too deep", or RapidJSON's text for a syntax error
  std::size_t offset = 0;
  int line = 1, column = 1;  // of the offset, from 1; the column counts UTF-8 characters

  // "message (offset N)", for texts that came over the network
  [[nodiscard]] std::string Text() const;
  // "line L, column C: message", for files a person edits
  [[nodiscard]] std::string Located() const;
};

// Parses `text` into `doc`. On failure `doc` is left as it was and the error is answered.
[[nodiscard]] std::optional<JsonError> ParseJson(std::string_view text, rapidjson::Document& doc,
                                                 int maxDepth = kJsonMaxDepth);

}  // namespace kiln
