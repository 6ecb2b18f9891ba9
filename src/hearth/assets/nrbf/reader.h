#pragma once
// Decodes a Remoting Binary Format stream into a generic object graph (graph.h). Every record
// kind that may carry class, string, primitive and array members is read, including metadata
// reuse, forward references, null runs, libraries between records and all array shapes; a
// leading method call or return is read as the graph's message.
//
// A stream that cannot be decoded gives an Error with the byte offset and the reason, never a
// crash. Work and memory are bounded by the input: counts are checked against the bytes left,
// and the only items not backed by bytes (null runs) draw from a fixed budget. Stateless and
// thread-safe.

#include <cstddef>
#include <cstdint>
#include <span>

#include "hearth/assets/nrbf/graph.h"
#include "hearth/assets/nrbf/result.h"

namespace hearth::nrbf {

struct DecodeOptions {
  // Null runs may stand for at most max(maxNullItems, 8 x stream size) items in all.
  std::size_t maxNullItems = std::size_t{1} << 20;
  // Records written inside other records (structs, inline arrays) nest at most this deep.
  int maxDepth = 100;
};

[[nodiscard]] Result<Graph> Decode(std::span<const std::uint8_t> bytes, DecodeOptions options);
[[nodiscard]] Result<Graph> Decode(std::span<const std::uint8_t> bytes);

}  // namespace hearth::nrbf
