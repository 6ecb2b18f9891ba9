#include "kiln/luamod/json_number.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lua_fixture.h"

namespace kiln::luamod::json {
namespace {

// What a number text should give, by the slow exact route: integers by from_chars, anything
// else by strtod in the "C" locale (correctly rounded).
Number Reference(const std::string& text) {
  if (text.find_first_of(".eE") == std::string::npos) {
    int64_t i = 0;
    if (auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        r.ec == std::errc() && r.ptr == text.data() + text.size()) {
      return {Number::kInteger, i};
    }
    uint64_t u = 0;
    if (auto r = std::from_chars(text.data(), text.data() + text.size(), u);
        r.ec == std::errc() && r.ptr == text.data() + text.size()) {
      return {Number::kUnsigned, 0, u, static_cast<double>(u)};
    }
  }
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  const double d = strtod_l(text.c_str(), nullptr, c);
  if (std::isinf(d)) return {Number::kTooBig};
  return {Number::kFloat, 0, 0, d};
}

void ExpectSame(const std::string& text) {
  // No NUL after the text: in-place parsing hands numbers over without one.
  const std::string padded = text + "12345";
  const Number got = ReadNumber(padded.data(), text.size());
  const Number want = Reference(text);
  ASSERT_EQ(got.kind, want.kind) << text;
  EXPECT_EQ(got.integer, want.integer) << text;
  EXPECT_EQ(got.unsigned_, want.unsigned_) << text;
  EXPECT_EQ(std::bit_cast<uint64_t>(got.real), std::bit_cast<uint64_t>(want.real)) << text;
  // Digits after the text, as the padding of the reader's copy may hold, must not be read as
  // part of it.
  std::string digits = text;
  while (digits.size() < text.size() + kNumberPadding) digits += "9876543210";
  const Number padded_got = ReadPaddedNumber(digits.data(), text.size());
  ASSERT_EQ(padded_got.kind, want.kind) << text;
  EXPECT_EQ(padded_got.integer, want.integer) << text;
  EXPECT_EQ(padded_got.unsigned_, want.unsigned_) << text;
  EXPECT_EQ(std::bit_cast<uint64_t>(padded_got.real), std::bit_cast<uint64_t>(want.real)) << text;
}

// The quick conversion (short mantissas, small powers of ten) and the exact one meet at
// their boundaries: 2^53, 19 digits, 10^±22, the ends of the integer and double ranges.
TEST(JsonNumber, EdgesOfTheQuickConversion) {
  const char* texts[] = {
      "0",
      "-0",
      "0.0",
      "-0.0",
      "1",
      "-1",
      "9007199254740992",
      "9007199254740993",
      "900719925474099.3",
      "900719925474099.25",
      "0.9007199254740993",
      "1e22",
      "1e23",
      "1e-22",
      "1e-23",
      "4.5e22",
      "9007199254740991e22",
      "9007199254740991e-22",
      "9007199254740993e-22",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "9999999999999999999",
      "99999999999999999999",
      "1234567890123456789.5",
      "0.1234567890123456789",
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "2e308",
      "-1e999",
      "5e-324",
      "2e-324",
      "1e-400",
      "4.9406564584124654e-324",
      "2.2250738585072011e-308",
      "0.000000000000000000000000000001",
      "1E+2",
      "1e+0",
      "123.456e-2",
      "3.01111111111111111111111111111111e-345",
      "1e2147483647",
      "1e-2147483648",
      "0e999999999",
      "23456789012E66",
      "7.0",
      "100e-2",
  };
  for (const char* text : texts) ExpectSame(text);
}

// Short texts are read 16 bytes at a time: all 16 bytes used, 15 digits on either side of the
// point, and the texts just past that reading's reach (an exponent, a 16th digit).
TEST(JsonNumber, EdgesOfTheSixteenByteReading) {
  const char* texts[] = {"9999999999999999",
                         "-999999999999999",
                         "12345678.1234567",
                         "1234567.12345678",
                         "-0.0000000000001",
                         "99999999999999.9",
                         "0.00000000000001",
                         "12345678",
                         "-12345678.9",
                         "123456789",
                         "1.5e3",
                         "-1.5E-3",
                         "12345678.123456e1",
                         "1234567812345678.9",
                         "-9999999999999999"};
  for (const char* text : texts) ExpectSame(text);
}

// Random number texts of every form: signs, 1 to 21 integer digits, fractions of up to 20
// digits, exponents near and far.
std::vector<std::string> RandomTexts(int count) {
  std::mt19937_64 random(20270102);
  auto digits = [&](int n, bool leading_zero_allowed) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const int lo = (i == 0 && !leading_zero_allowed) ? 1 : 0;
      s += static_cast<char>('0' + lo + static_cast<int>(random() % (10 - lo)));
    }
    return s;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const int int_digits = 1 + static_cast<int>(random() % 21);
    text += int_digits == 1 ? digits(1, true) : digits(int_digits, false);
    if (random() % 3 != 0) text += "." + digits(1 + static_cast<int>(random() % 20), true);
    if (random() % 2 == 0) {
      text += random() % 2 == 0 ? "e" : "E-";
      text += std::to_string(random() % (random() % 4 == 0 ? 400 : 30));
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

TEST(JsonNumber, RandomTextsAgreeWithTheExactConversion) {
  for (const std::string& text : RandomTexts(100000)) {
    ExpectSame(text);
    if (HasFailure()) return;
  }
}

// Through rapidjson.decode, where numbers reach the conversion from the reader inside a copy
// of the whole text: every value must be the exact one, and a number beyond the double range
// an error (RapidJSON's own exponent bound included).
class JsonDecodeNumber : public LuaFixture {};

TEST_F(JsonDecodeNumber, DecodedNumbersAreTheExactConversion) {
  std::vector<std::string> texts = RandomTexts(100000);
  for (const char* edge :
       {"0", "-0", "0.0", "-0.0", "1.5", "-1.375", "0.1", "123456789012.345", "12345678901234.5",
        "123456789012345.6", "0.00000000000001", "9007199254740993.5", "1e22", "1.5e3",
        "9223372036854775808", "18446744073709551616", "1.7976931348623157e308", "5e-324"})
    texts.emplace_back(edge);
  std::vector<std::string> finite;
  std::string array = "[";
  for (const std::string& text : texts) {
    const Number want = Reference(text);
    if (want.kind == Number::kTooBig) continue;
    // RapidJSON bounds a positive exponent before it knows the digits were all zeros, so
    // "0e337" is too big for it (and for the public module) though its value is 0.
    if (const size_t e = text.find('e'); want.kind == Number::kFloat && want.real == 0 &&
                                         e != std::string::npos &&
                                         std::stoi(text.substr(e + 1)) > 308)
      continue;
    array += (finite.empty() ? "" : ",") + text;
    finite.push_back(text);
  }
  array += "]";
  ASSERT_EQ(Run("json = require('rapidjson')"), "");
  lua_getglobal(L, "json");
  lua_getfield(L, -1, "decode");
  lua_pushlstring(L, array.data(), array.size());
  ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK);
  ASSERT_TRUE(lua_istable(L, -2)) << Str(-1);
  lua_pop(L, 1);
  for (size_t i = 0; i < finite.size(); ++i) {
    const Number want = Reference(finite[i]);
    lua_rawgeti(L, -1, static_cast<lua_Integer>(i + 1));
    if (want.kind == Number::kInteger) {
      ASSERT_TRUE(lua_isinteger(L, -1)) << finite[i];
      EXPECT_EQ(lua_tointeger(L, -1), want.integer) << finite[i];
    } else {
      ASSERT_FALSE(lua_isinteger(L, -1)) << finite[i];
      EXPECT_EQ(std::bit_cast<uint64_t>(lua_tonumber(L, -1)), std::bit_cast<uint64_t>(want.real))
          << finite[i];
    }
    lua_pop(L, 1);
    if (HasFailure()) return;
  }
  for (const char* text : {"[1, 2e308]", "[1, 0e337]"}) {
    ASSERT_EQ(Run(std::string("return json.decode('") + text + "')"), "");
    EXPECT_EQ(Str(2), "Number too big to be stored in double. (4)") << text;
  }
}

// What RapidJSON's own reader says of `json` with numbers taken as text and a number whose exact
// value is infinite refused ("Number too big" at its start): "" when it accepts the text, else
// the message and offset as the module formats them.
struct RefuseInfinite : rapidjson::BaseReaderHandler<> {
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    return Reference(std::string(text, size)).kind != Number::kTooBig;
  }
};
std::string ReaderVerdict(const std::string& json) {
  std::string copy = json;
  rapidjson::InsituStringStream stream(copy.data());
  RefuseInfinite handler;
  rapidjson::Reader reader;
  const rapidjson::ParseResult r =
      reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag>(stream,
                                                                                        handler);
  if (!r.IsError()) return "";
  const char* message = r.Code() == rapidjson::kParseErrorTermination
                            ? kNumberTooBig
                            : rapidjson::GetParseError_En(r.Code());
  return std::string(message) + " (" + std::to_string(r.Offset()) + ")";
}

// The decoder reads numbers itself: it must accept, reject and bound exactly the texts the
// reader does, with the reader's messages and offsets.
TEST_F(JsonDecodeNumber, AcceptsAndRejectsAsTheReaderDoes) {
  std::vector<std::string> texts = {"-",
                                    "-a",
                                    "--1",
                                    "+1",
                                    "01",
                                    "-01",
                                    "1.",
                                    "1.e5",
                                    "1e",
                                    "1e+",
                                    "1e-",
                                    "1e+-1",
                                    ".5",
                                    "0e337",
                                    "0e308",
                                    "0e309",
                                    "0.0e309",
                                    "0.00e310",
                                    "0.00e311",
                                    "1.5e308",
                                    "9.9e308",
                                    "1e309",
                                    "1.7976931348623157e308",
                                    "1.7976931348623159e308",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "-9223372036854775808",
                                    "-9223372036854775809",
                                    "123.456e-2147483648",
                                    "1e-99999999999",
                                    "1E5",
                                    "-0.0e-0",
                                    "12345678901234567890e290",
                                    "1.2345678901234567890123e300",
                                    "0.000000000000000000000000000001e330",
                                    std::string(309, '9'),
                                    std::string(310, '9'),
                                    "-" + std::string(400, '9'),
                                    "1" + std::string(300, '0') + ".5e5",
                                    "0." + std::string(40, '0') + "1e340"};
  for (const std::string& t : RandomTexts(3000)) texts.push_back(t);
  std::mt19937_64 random(7);
  constexpr char kAlphabet[] = "0123456789.eE+-";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    const int n = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < n; ++k) t += kAlphabet[random() % (sizeof kAlphabet - 1)];
    texts.push_back(t);
  }
  ASSERT_EQ(Run("json = require('rapidjson')"), "");
  for (const std::string& text : texts) {
    for (const std::string& json : {text, "[7, " + text + "]"}) {
      const std::string want = ReaderVerdict(json);
      lua_settop(L, 0);
      lua_getglobal(L, "json");
      lua_getfield(L, -1, "decode");
      lua_pushlstring(L, json.data(), json.size());
      ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK) << json;
      const std::string got = lua_isnil(L, -2) ? Str(-1) : "";
      EXPECT_EQ(got, want) << json;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kiln::luamod::json
