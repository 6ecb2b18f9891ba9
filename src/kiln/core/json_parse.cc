/*
 * Parses JSON text into a document under a nesting limit and turns a failure into a message with
 * its position. ParseJson hands a Generator to the document's Populate, which runs the reader; the
 * reader's events pass through DepthLimitedHandler into the document. The Generator outlives that
 * call, so the outcome is read from it afterwards.
 */
#include "kiln/core/json_parse.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>

namespace kiln {
namespace {

constexpr const char* kTooDeep = "nesting too deep";

// Passes the reader's events on to the document, refusing the bracket that opens one level
// more than allowed.
struct DepthLimitedHandler {
  rapidjson::Document& doc;
  int maxDepth;
  // Brackets open now, not brackets seen: "[[],[]]" never gets past 2.
  int depth = 0;
  bool tooDeep = false;

  bool Open() {
    // With maxDepth 2, the third bracket of "[[[" makes depth 3 and is refused; returning false
    // stops the reader.
    if (++depth <= maxDepth) return true;
    // The reader reports a stop by the handler with a general termination code, so this flag is
    // what identifies the depth limit.
    tooDeep = true;
    return false;
  }

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int(i); }
  bool Uint(unsigned u) { return doc.Uint(u); }
  bool Int64(std::int64_t i) { return doc.Int64(i); }
  bool Uint64(std::uint64_t u) { return doc.Uint64(u); }
  bool Double(double d) { return doc.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return doc.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
  // Open comes first, so the document never receives the refused bracket.
  bool StartObject() { return Open() && doc.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
  bool EndObject(rapidjson::SizeType n) {
    --depth;
    return doc.EndObject(n);
  }
  bool StartArray() { return Open() && doc.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth;
    return doc.EndArray(n);
  }
};

// The generator Document::Populate runs: on success the document takes the value the events
// built; on failure it keeps its own.
struct Generator {
  std::string_view text;
  int maxDepth;
  rapidjson::ParseResult result{};
  bool tooDeep = false;

  bool operator()(rapidjson::Document& doc) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    DepthLimitedHandler handler{doc, maxDepth};
    // The iterative flag keeps the parser's state off the call stack, so input depth can't exhaust
    // it before the limit applies.
    result = rapidjson::Reader().Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    tooDeep = handler.tooDeep;
    return !result.IsError();
  }
};

}  // namespace

std::string JsonError::Text() const {
  return message + " (offset " + std::to_string(offset) + ")";
}

std::string JsonError::Located() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

std::optional<JsonError> ParseJson(std::string_view text, rapidjson::Document& doc, int maxDepth) {
  Generator generator{text, maxDepth};
  doc.Populate(generator);
  if (!generator.result.IsError()) return std::nullopt;
  JsonError error{
      generator.tooDeep ? kTooDeep : rapidjson::GetParseError_En(generator.result.Code()),
      generator.result.Offset()};
  const std::string_view before = text.substr(0, std::min(error.offset, text.size()));
  for (char c : before) {
    if (c == '\n') {
      ++error.line;
      error.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++error.column;
    }
  }
  return error;
}

}  // namespace kiln
