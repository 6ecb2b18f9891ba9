/*
 * Calls append to one ByteWriter and return the Stream, so a test spells out a stream in the order
 * its bytes must appear. Nothing is checked on the way: record tags, array lengths, ids and
 * references agree only if the caller makes them agree.
 */
#pragma once
// Builds test streams record by record, in the layout the format defines.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/assets/nrbf/byte_writer.h"

namespace hearth::nrbf::testing {

class Stream {
 public:
  Stream& u8(std::uint8_t v) { return w_.U8(v), *this; }
  Stream& u8s(std::initializer_list<std::uint8_t> vs) {
    for (auto v : vs) w_.U8(v);
    return *this;
  }
  Stream& i32(std::int32_t v) { return w_.I32(v), *this; }
  Stream& i64(std::int64_t v) { return w_.I64(v), *this; }
  Stream& str(std::string_view s) { return w_.String(s), *this; }
  // Five fields: tag 0, the root object's id, header id -1, then the format version 1.0 as major
  // and minor.
  Stream& header(std::int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
  Stream& lib(std::int32_t id, std::string_view name) { return u8(12).i32(id).str(name); }
  Stream& string(std::int32_t id, std::string_view s) { return u8(6).i32(id).str(s); }
  Stream& ref(std::int32_t id) { return u8(9).i32(id); }
  Stream& null() { return u8(10); }
  Stream& end() { return u8(11); }
  // ClassInfo: id, name, member names.
  Stream& classInfo(std::int32_t id, std::string_view name,
                    std::initializer_list<const char*> members) {
    // The count comes from the list, so it cannot disagree with the names. Member types and the
    // library id are left to the caller.
    i32(id).str(name).i32(static_cast<std::int32_t>(members.size()));
    for (const char* m : members) str(m);
    return *this;
  }

  std::vector<std::uint8_t> bytes() { return w_.bytes(); }

 private:
  ByteWriter w_;
};

inline std::vector<std::uint8_t> ReadSample(const std::string& name) {
  std::ifstream in(std::string(NRBF_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace hearth::nrbf::testing
