#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kiln/luamod/json_codec.h"
#include "kiln/luamod/json_number.h"
#include "kiln/luamod/lua_box.h"

namespace kiln::luamod::json {
namespace {

// Builds the Lua value directly on the Lua stack: each open container sits on the stack with,
// for objects, the pending key above it.
struct StackBuilder {
  lua_State* L = nullptr;
  int array_meta = 0;
  int object_meta = 0;
  int depth = 0;
  const char* error = nullptr;
  bool is_array[kMaxDepth + 1];  // set as each level opens
  lua_Integer count[kMaxDepth + 1];

  bool Place() {
    if (depth == 0) return true;
    if (is_array[depth]) {
      lua_rawseti(L, -2, ++count[depth]);
    } else {
      lua_rawset(L, -3);
    }
    return true;
  }
  bool Open(bool array) {
    if (depth >= kMaxDepth) {
      error = "nesting too deep";
      return false;
    }
    if (!lua_checkstack(L, 4)) {
      error = "out of Lua stack space";
      return false;
    }
    ++depth;
    is_array[depth] = array;
    count[depth] = 0;
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, array ? array_meta : object_meta);
    lua_setmetatable(L, -2);
    return true;
  }

  bool Null() {
    PushNull(L);
    return Place();
  }
  bool Bool(bool b) {
    lua_pushboolean(L, b);
    return Place();
  }
  bool Integer(lua_Integer i) {
    lua_pushinteger(L, i);
    return Place();
  }
  bool Real(double d) {
    lua_pushnumber(L, d);
    return Place();
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return Place();
  }
  bool StartObject() { return Open(false); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return Place();
  }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return Place();
  }
};

// Kept in the registry and reused, so a small document costs no scratch allocation.
struct DecodeScratch {
  std::optional<rapidjson::Reader> reader;
  StackBuilder builder;
  std::string text;      // a copy of the text, which the reader changes in place
  bool running = false;  // while a decode uses it (left set when a Lua error cut one short)
};

// Recursive parsing is bounded by the builder's depth limit. Parsing in place hands strings over
// where they lie in the copy of the text. Numbers are read by ScanNumber below, which replaces
// the reader's own number parsing for this handler.
constexpr unsigned kParseFlags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseInsituFlag;

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

struct ScanError {
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  size_t offset = 0;
};

// Reads the number at `p` (advanced past it) and hands its value to the builder, in one pass
// over its text. Accepts, rejects and bounds numbers exactly as RapidJSON 1.1's reader does, with
// the same error codes and offsets (`head` is where offsets count from): the digit counts below
// decide its bound on a positive exponent ("Number too big" for 0e337, not for 1.5e308) and
// must stay as they are. Integers that fit go straight to a Lua integer; a mantissa of at most
// 2^53 with a power of ten within 10^±22 is one exact IEEE operation; all else takes the exact
// conversion of json_number.h. The text is followed by a NUL, so the scan needs no bound.
ScanError ScanNumber(char*& p, const char* head, StackBuilder& builder) {
  const char* const start = p;
  const size_t start_offset = static_cast<size_t>(start - head);
  const bool minus = *p == '-';
  if (minus) ++p;

  uint64_t mantissa = 0;
  int significant = 0;  // the reader's count of significant digits (see above)
  bool use_double = false;
  double d = 0;  // the reader's running value once the mantissa overflowed
  if (*p == '0') {
    ++p;
  } else if (IsDigit(*p)) {
    mantissa = static_cast<unsigned>(*p++ - '0');
    // Beyond the int64 (negative) or uint64 range the reader goes on in a double.
    const uint64_t limit = minus ? 922337203685477580u : 1844674407370955161u;
    const char last = minus ? '8' : '5';
    while (IsDigit(*p)) {
      if (mantissa >= limit && (mantissa != limit || *p > last)) [[unlikely]] {
        d = static_cast<double>(mantissa);
        use_double = true;
        break;
      }
      mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
      ++significant;
    }
  } else {
    return {rapidjson::kParseErrorValueInvalid, static_cast<size_t>(p - head)};
  }
  // Whether `mantissa` holds every digit of the number.
  bool whole = !use_double;
  if (use_double) [[unlikely]] {
    while (IsDigit(*p)) {
      if (d >= 1.7976931348623157e307) return {rapidjson::kParseErrorNumberTooBig, start_offset};
      d = d * 10 + (*p++ - '0');
    }
  }

  bool integral = true;
  // 64 bits: a fraction of two billion leading zeros must not overflow the count.
  int64_t exponent_fraction = 0;
  if (*p == '.') {
    ++p;
    integral = false;
    if (!IsDigit(*p))
      return {rapidjson::kParseErrorNumberMissFraction, static_cast<size_t>(p - head)};
    if (!use_double) {
      while (IsDigit(*p) && mantissa <= 0x1FFFFFFFFFFFFFu) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        --exponent_fraction;
        if (mantissa != 0) ++significant;
      }
      d = static_cast<double>(mantissa);
      use_double = true;
    }
    while (IsDigit(*p)) {
      whole = false;
      if (significant < 17) {
        d = d * 10.0 + (*p++ - '0');
        --exponent_fraction;
        if (d > 0.0) ++significant;
      } else {
        ++p;
      }
    }
  }

  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    integral = false;
    bool exponent_minus = false;
    if (*p == '+') {
      ++p;
    } else if (*p == '-') {
      ++p;
      exponent_minus = true;
    }
    if (!IsDigit(*p)) {
      return {rapidjson::kParseErrorNumberMissExponent, static_cast<size_t>(p - head)};
    }
    exponent = *p++ - '0';
    if (exponent_minus) {
      while (IsDigit(*p)) {
        exponent = exponent * 10 + (*p++ - '0');
        if (exponent >= 214748364) {
          while (IsDigit(*p)) ++p;
        }
      }
      exponent = -exponent;
    } else {
      const int64_t max_exponent = 308 - exponent_fraction;
      while (IsDigit(*p)) {
        exponent = exponent * 10 + (*p++ - '0');
        if (exponent > max_exponent) return {rapidjson::kParseErrorNumberTooBig, start_offset};
      }
    }
  }

  bool placed = false;
  double real = 0;
  if (whole && integral) {
    if (minus) {  // at most 2^63 here
      placed = builder.Integer(static_cast<lua_Integer>(0 - mantissa));
    } else if (mantissa <= static_cast<uint64_t>(std::numeric_limits<lua_Integer>::max())) {
      placed = builder.Integer(static_cast<lua_Integer>(mantissa));
    } else {
      placed = builder.Real(static_cast<double>(mantissa));
    }
  } else if (whole && QuickDecimal(mantissa, exponent + exponent_fraction, &real)) {
    placed = builder.Real(minus ? -real : real);
  } else {
    const Number n = ReadNumber(start, static_cast<size_t>(p - start));
    if (n.kind == Number::kTooBig) {
      builder.error = kNumberTooBig;
    } else if (n.kind == Number::kInteger) {
      placed = builder.Integer(static_cast<lua_Integer>(n.integer));
    } else {
      placed = builder.Real(n.real);  // a Lua integer cannot hold the unsigned ones
    }
  }
  if (!placed) return {rapidjson::kParseErrorTermination, start_offset};
  return {};
}

}  // namespace
}  // namespace kiln::luamod::json

// The reader's number parsing for the decoder's stream and handler: ScanNumber.
template <>
template <>
void rapidjson::Reader::ParseNumber<kiln::luamod::json::kParseFlags, rapidjson::InsituStringStream,
                                    kiln::luamod::json::StackBuilder>(
    rapidjson::InsituStringStream& is, kiln::luamod::json::StackBuilder& handler) {
  const kiln::luamod::json::ScanError error =
      kiln::luamod::json::ScanNumber(is.src_, is.head_, handler);
  if (error.code != rapidjson::kParseErrorNone) SetParseError(error.code, error.offset);
}

namespace kiln::luamod::json {

void PushDecoder(lua_State* L) {
  if (Box<DecodeScratch>::Push(L, "kiln.rapidjson.decoder") == nullptr) {
    luaL_error(L, "out of memory");
  }
}

int Decode(lua_State* L, const char* text, size_t size, bool from_file) {
  auto* scratch = Box<DecodeScratch>::Known(L, lua_upvalueindex(3));
  if (scratch == nullptr) return luaL_error(L, "rapidjson: decoder disposed");
  // A decode is already using the shared scratch when a finalizer, run by one of its
  // allocations, decodes (or when a Lua error cut the last one short): this one gets its own.
  int own = 0;
  if (scratch->running) {
    scratch = Box<DecodeScratch>::Push(L, "kiln.rapidjson.decoder");
    if (scratch == nullptr) return luaL_error(L, "out of memory");
    own = lua_gettop(L);
  }
  const int base = lua_gettop(L);
  StackBuilder& builder = scratch->builder;
  builder.L = L;
  builder.array_meta = lua_upvalueindex(1);
  builder.object_meta = lua_upvalueindex(2);

  const char* error = nullptr;
  size_t offset = 0;
  try {
    // The copy ends with NULs, so the stream needs no bounds checks and a number has
    // kNumberPadding bytes to read after it; the text ends at the first NUL byte, as a C string
    // would.
    scratch->text.reserve(size + kNumberPadding);
    scratch->text.assign(text, size);
    scratch->text.append(kNumberPadding, '\0');
    rapidjson::InsituStringStream stream(scratch->text.data());
    builder.depth = 0;
    builder.error = nullptr;
    if (!scratch->reader) scratch->reader.emplace();
    scratch->running = true;
    rapidjson::ParseResult result = scratch->reader->Parse<kParseFlags>(stream, builder);
    if (result.IsError()) {
      offset = result.Offset();
      if (builder.error != nullptr) {
        error = builder.error;
      } else if ((result.Code() == rapidjson::kParseErrorStringEscapeInvalid ||
                  (from_file && result.Code() == rapidjson::kParseErrorStringMissQuotationMark)) &&
                 offset < size && static_cast<unsigned char>(text[offset]) < 0x20) {
        // RapidJSON reports a raw control character in a string as a bad escape, and a NUL
        // there as the end of the text.
        error = rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding);
      } else {
        error = rapidjson::GetParseError_En(result.Code());
      }
    } else {
      offset = stream.Tell();
      while (offset < size && IsJsonSpace(text[offset])) ++offset;
      if (offset < size && text[offset] != '\0') {
        error = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
      }
    }
  } catch (...) {
    error = "out of memory";
  }

  scratch->running = false;
  if (scratch->text.capacity() > kKeptScratch) std::string().swap(scratch->text);
  if (error != nullptr) {
    lua_settop(L, base);
    lua_pushnil(L);
    const size_t bias = from_file && size > 0 ? 1 : 0;
    lua_pushfstring(L, "%s (%I)", error, static_cast<lua_Integer>(offset + bias));
  }
  const int results = lua_gettop(L) - base;
  if (own != 0) {
    Box<DecodeScratch>::Dispose(L, own);
    lua_remove(L, own);
  }
  return results;
}

}  // namespace kiln::luamod::json
