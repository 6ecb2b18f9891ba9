/*
 * Wraps a rapidjson writer so that a whole document can be written as one chain of calls, with
 * each writing call returning the same object. Strings go in as pointer and length and need no
 * terminating zero. Objects and arrays must be closed in the reverse order of opening before Text
 * is taken.
 */
#pragma once
// The compact JSON writer that inspect prints with. Not thread-safe.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hearth::pack {

class JsonOut {
 public:
  JsonOut() : w_(buf_) {}
  JsonOut& Begin() { return w_.StartObject(), *this; }
  JsonOut& End() { return w_.EndObject(), *this; }
  // The comma operator fixes the order: the key is written before the array opens.
  JsonOut& BeginArray(std::string_view key) { return Key(key), w_.StartArray(), *this; }
  JsonOut& EndArray() { return w_.EndArray(), *this; }
  JsonOut& BeginObject(std::string_view key) { return Key(key), w_.StartObject(), *this; }
  JsonOut& Field(std::string_view key, std::string_view v) {
    Key(key);
    w_.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    return *this;
  }
  JsonOut& Field(std::string_view key, std::int64_t v) { return Key(key), w_.Int64(v), *this; }
  JsonOut& Field(std::string_view key, std::int32_t v) { return Key(key), w_.Int(v), *this; }
  std::string Text() const { return {buf_.GetString(), buf_.GetSize()}; }

 private:
  void Key(std::string_view k) { w_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }
  // Declared before w_, which writes into it, so it is constructed first and destroyed last.
  rapidjson::StringBuffer buf_;
  rapidjson::Writer<rapidjson::StringBuffer> w_;
};

}  // namespace hearth::pack
