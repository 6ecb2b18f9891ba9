/*
 * Drives the Lua module "rapidjson" from scripts and compares its output, down to the byte where
 * text is encoded. A test assembles a Lua chunk and passes it to the fixture's Run, which gives
 * back an empty string on success or the error text when the chunk raises. The chunk's return
 * values are then on the stack of L from index 1, where Str and the lua_to calls read them, so
 * they must be read before the next Run. Failures take two forms: encode and dump raise, while
 * decode and the document parsers return a false value and a message.
 */
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lua_fixture.h"

namespace kiln::luamod {
namespace {

using RapidjsonTest = LuaFixture;

// Each case encodes a Lua expression and compares the exact text.
TEST_F(RapidjsonTest, EncodesExactText) {
  // value and option are Lua source, pasted in as the two arguments of json.encode. An option of
  // "nil" therefore asks for the defaults.
  struct Case {
    const char* value;
    const char* option;
    const char* text;
  };
  // Numbers follow their value, not their Lua subtype: 3.0 is written as 3 and -0.0 as 0, because
  // they equal a Lua integer. The float -2^63 still fits a 64-bit integer and is written as one,
  // but 2^63 is one past math.maxinteger and keeps its float form, 9223372036854776000.0. An empty
  // table is an object unless the option or json.array says otherwise, and json.object wins over
  // the option.
  const Case cases[] = {
      {"{1, 2, 3}", "nil", "[1,2,3]"},
      {"{}", "nil", "{}"},
      {"{}", "{empty_table_as_array = true}", "[]"},
      {"json.array()", "nil", "[]"},
      {"json.object({})", "{empty_table_as_array = true}", "{}"},
      {"json.array({1, 2, x = 3})", "nil", "[1,2]"},
      {"{1, 2, x = 3}", "nil", "[1,2]"},  // a positive raw length makes an array
      {"{'a', nil, 'c'}", "nil", "[\"a\",null,\"c\"]"},
      {"json.array(setmetatable({}, {__index = {}}))", "nil", "[]"},
      {"json.object(setmetatable({}, {}))", "{empty_table_as_array = true}", "{}"},
      {"{[1.5] = 1, [2] = 'x', k = 'v'}", "nil", "{\"k\":\"v\"}"},  // only string keys
      {"{a = json.null, b = false}", "{sort_keys = true}", "{\"a\":null,\"b\":false}"},
      {"{zeta = 1, alpha = {beta = 2, aa = {}}, m = 'x'}", "{sort_keys = true}",
       "{\"alpha\":{\"aa\":{},\"beta\":2},\"m\":\"x\",\"zeta\":1}"},
      {"{1, 2.5, 3.0, -0.125, 1e300, math.maxinteger, math.mininteger}", "nil",
       "[1,2.5,3,-0.125,1e300,9223372036854775807,-9223372036854775808]"},
      {"{2^63, -2^63, 2^53 + 0.0, -0.0}", "nil",
       "[9223372036854776000.0,-9223372036854775808,9007199254740992,0]"},
      {"'caf\\u{e9} \\u{1F600} \"q\" \\\\ \\n \\0 \\1'", "nil",
       "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \\\"q\\\" \\\\ \\n \\u0000 \\u0001\""},
      {"nil", "nil", "null"},
      {"{b = {1, {}}, a = 'x'}", "{pretty = true, sort_keys = true}",
       "{\n    \"a\": \"x\",\n    \"b\": [\n        1,\n        {}\n    ]\n}"},
  };
  for (const Case& c : cases) {
    // Names the failing expression in the output, since the assertions below are shared by all the
    // rows.
    SCOPED_TRACE(c.value);
    const std::string error =
        Run(std::string("local json = require 'rapidjson'\nreturn json.encode(") + c.value + ", " +
            c.option + ")");
    ASSERT_EQ(error, "");
    EXPECT_EQ(Str(1), c.text);
    // The script must leave its single result and nothing else, so a stray value left by encode
    // would show up here.
    EXPECT_EQ(lua_gettop(L), 1);
  }
}

// Strings are written by the module itself; RapidJSON's own writer is the reference for every
// byte, as a value and as a key, compact and pretty.
TEST_F(RapidjsonTest, StringsAreEscapedAsRapidJsonEscapesThem) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The full 256-byte string appears alone and between other pieces, so its bytes are also met at
  // a different distance from the start. It holds a NUL and bytes that are not valid UTF-8;
  // RapidJSON's writer does not validate by default, so both sides must pass the high bytes
  // through unchanged.
  std::vector<std::string> texts = {"", "plain", all, "a\"b\\c\x01" + all + "tail \xE4\xB8\x96"};
  // Plain bytes are skipped eight at a time: one byte to escape at every place of a run of
  // bytes that differ from the escaped ones only in their high bit, and runs of each length.
  for (const char special : {'"', '\\', '\x1F', '\0', '\n'}) {
    for (size_t at = 0; at < 19; ++at) {
      // The run is rebuilt on each pass so that it holds exactly one byte to escape. It is 19
      // bytes long, two full groups of eight and three left over, so the special byte lands in
      // both groups and in the tail. If the length changes, the bound of 19 in the loop must
      // change with it.
      std::string run = "\xA2\xDC\x9F\x80\xFF\x7F \xA0\xA2\xDC\x9F\x80\xFF\x7F !#[]";
      run[at] = special;
      texts.push_back(run);
    }
  }
  // Lengths 1 to 19 with nothing to escape end before, on and after the eight-byte boundaries at 8
  // and 16.
  for (size_t n = 1; n < 20; ++n) texts.push_back(std::string(n, 'x'));
  for (const bool pretty : {false, true}) {
    for (const std::string& text : texts) {
      rapidjson::StringBuffer buffer;
      // A generic lambda is needed because RapidJSON's writers have no virtual methods:
      // PrettyWriter hides those of Writer, so a Writer reference would produce compact text. The
      // calls spell out [text, {text: text}], which must stay the same shape as the table encoded
      // in the script below.
      auto write = [&](auto& w) {
        w.StartArray();
        w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        w.StartObject();
        w.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        w.EndObject();
        w.EndArray();
      };
      // PrettyWriter's default indent of four spaces is what the module's pretty option has to
      // match.
      if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        write(w);
      } else {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        write(w);
      }
      // The text travels as a global with an explicit length, not as script source, because it may
      // contain quotes, newlines and NUL bytes.
      lua_pushlstring(L, text.data(), text.size());
      lua_setglobal(L, "text");
      ASSERT_EQ(Run(std::string("local json = require 'rapidjson'\n"
                                "return json.encode({text, {[text] = text}}, {pretty = ") +
                    (pretty ? "true" : "false") + "})"),
                "");
      EXPECT_EQ(Str(1), std::string(buffer.GetString(), buffer.GetSize()))
          << "pretty " << pretty << ", " << text.size() << " bytes";
      // Empties the stack so that the next text starts without results left from this one.
      lua_settop(L, 0);
    }
  }
}

// Integers that fit 64 signed bits stay integers, and 42.0 stays a float. 18446744073709551615 is
// 2^64 - 1, too large for a Lua integer, so it becomes the nearest float, 2^64. A null is stored
// as json.null instead of nil, which keeps the list at length 3. Empty arrays and objects stay
// distinguishable after decoding, so they encode back to [] and {}.
TEST_F(RapidjsonTest, DecodeKeepsTypesShapesAndText) {
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local t = assert(json.decode(
        '{"i": 42, "f": 42.0, "big": 18446744073709551615, "neg": -9223372036854775808,' ..
        ' "s": "\\u00e9\\ud83d\\ude00\\n", "n": null, "a": [], "o": {}, "list": [1, null, 3]}'))
    assert(math.type(t.i) == 'integer' and t.i == 42)
    assert(math.type(t.f) == 'float' and t.f == 42.0)
    assert(math.type(t.big) == 'float' and t.big == 18446744073709551615.0)
    assert(math.type(t.neg) == 'integer' and t.neg == math.mininteger)
    assert(t.s == '\u{e9}\u{1F600}\n')
    assert(t.n == json.null)
    assert(json.isarray(t.a) and not json.isobject(t.a))
    assert(json.isobject(t.o) and json.isobject(t))
    assert(#t.list == 3 and t.list[2] == json.null)
    return json.encode(t.a), json.encode(t.o), json.encode(t.list), json.encode(json.decode('"\\u0000x"'))
  )"),
            "");
  EXPECT_EQ(Str(1), "[]");
  EXPECT_EQ(Str(2), "{}");
  EXPECT_EQ(Str(3), "[1,null,3]");
  EXPECT_EQ(Str(4), std::string("\"\\u0000x\""));
}

TEST_F(RapidjsonTest, RoundTripIsExact) {
  const char* text =
      R"({"a":[1,2.5,{"b":null}],"c":"\u00fc\u0001","d":{},"e":[],"f":true,"g":-1e-7})";
  ASSERT_EQ(
      Run(std::string("local json = require 'rapidjson'\nreturn json.encode(json.decode([==[") +
          text + "]==]), {sort_keys = true})"),
      "");
  EXPECT_EQ(Str(1),
            "{\"a\":[1,2.5,{\"b\":null}],\"c\":\"\xC3\xBC\\u0001\",\"d\":{},\"e\":[],\"f\":true,"
            "\"g\":-1e-7}");
}

TEST_F(RapidjsonTest, BadTextGivesNilAndMessageWithOffset) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The number in parentheses is a byte offset. Text that ends too early reports its own length:
  // {"a": is 5 bytes and gives 5. For nesting it is the position just after the bracket that goes
  // too deep, so the 1001st bracket, at offset 1000, gives 1001.
  const Case cases[] = {
      {"json.decode('{\"a\":')", "Invalid value. (5)"},
      {"json.decode('[1,2')", "Missing a comma or ']' after an array element. (4)"},
      {"json.decode('')", "The document is empty. (0)"},
      {"json.decode('{} x')", "The document root must not be followed by other values. (3)"},
      {"json.decode('[1] 2')", "The document root must not be followed by other values. (4)"},
      {"json.decode(string.rep('[', 1001) .. string.rep(']', 1001))", "nesting too deep (1001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Bad text is not a Lua error, so the script itself succeeds and the failure arrives as two
    // results, nil and the message.
    ASSERT_EQ(Run(std::string("local json = require 'rapidjson'\nreturn ") + c.code), "");
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(Str(2), c.message);
  }
}

TEST_F(RapidjsonTest, EncodeFailuresRaise) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The default limit is 128 nested tables. The loop wraps an empty table 128 times, making 129
  // levels, which is one too many; a table that contains itself ends in the same error. The
  // message for json.array carries the position test:2: because the case stands on the second line
  // of the script, after the require, so adding a line before it would change the expected text.
  const Case cases[] = {
      {"json.encode(0/0)", "error while encode double value."},
      {"json.encode({x = math.huge})", "error while encode double value."},
      {"json.encode({-math.huge})", "error while encode double value."},
      {"local t = {} t.self = t json.encode(t)", "nested too depth"},
      {"local t = {1, {}} t[2][1] = t json.encode(t, {sort_keys = true})", "nested too depth"},
      {"local t = {} for i = 1, 128 do t = {t} end json.encode(t)", "nested too depth"},
      {"json.encode({{{}}}, {max_depth = 2})", "nested too depth"},
      {"json.encode({f = print})", "unsupported value type : function"},
      {"json.encode({k = io.stdout}, {sort_keys = true})", "unsupported value type : userdata"},
      {"json.dump(print, 'unused.json')", "unsupported value type : function"},
      {"json.array(1)", "test:2: bad argument #1 to 'array' (optional table excepted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Run(std::string("local json = require 'rapidjson'\n") + c.code), c.message);
  }
  // Within the limits, the same shapes encode.
  ASSERT_EQ(Run("local json = require 'rapidjson'\n"
                "local t = {} for i = 1, 127 do t = {t} end\n"
                "return #json.encode(t), json.encode({{{}}}, {max_depth = 3})"),
            "");
  // 127 wraps around the empty table make exactly 128 levels. Each wrap adds two brackets and the
  // innermost {} two more characters, 256 in all.
  EXPECT_EQ(lua_tointeger(L, 1), 127 * 2 + 2);
  EXPECT_EQ(Str(2), "[[{}]]");
}

TEST_F(RapidjsonTest, DeepButBoundedValuesWork) {
  // Decoding accepts 1000 levels but encoding stops at 128 by default, so max_depth has to be
  // raised for the way back. The comparison is made in Lua, and only its boolean is returned.
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local text = string.rep('[', 1000) .. string.rep(']', 1000)
    local v = assert(json.decode(text))
    return json.encode(v, {max_depth = 1000}) == text
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
}

TEST_F(RapidjsonTest, DumpAndLoadFiles) {
  // The process id in the name keeps test processes that run at the same time from writing to the
  // same file.
  const auto path = (std::filesystem::temp_directory_path() /
                     ("luamod_json_" + std::to_string(::getpid()) + ".json"))
                        .string();
  ASSERT_EQ(
      Run("local json = require 'rapidjson'\n"
          "local n = select('#', json.dump({k = {1, 2}, s = 'v'}, '" +
          path +
          "', {sort_keys = true}))\n"
          "local t = assert(json.load('" +
          path + "'))\nreturn n, t.k[2], t.s, pcall(json.dump, {}, '/nonexistent/dir/x.json')"),
      "");
  // select('#', ...) counts the results of dump, so 0 means that a successful dump returns nothing
  // at all, not even nil.
  EXPECT_EQ(lua_tointeger(L, 1), 0);
  EXPECT_EQ(lua_tointeger(L, 2), 2);
  EXPECT_EQ(Str(3), "v");
  // dump raises when the file cannot be opened; pcall turns that into false at index 4 and the
  // message at index 5.
  EXPECT_FALSE(lua_toboolean(L, 4));
  EXPECT_EQ(Str(5), "error while open file: /nonexistent/dir/x.json");
  std::remove(path.c_str());
}

TEST_F(RapidjsonTest, DocumentsByJsonPointer) {
  const auto path = (std::filesystem::temp_directory_path() /
                     ("luamod_doc_" + std::to_string(::getpid()) + ".json"))
                        .string();
  // Array positions in a pointer count from 0, unlike Lua indexes, so /a/list/1 is the second
  // element, 2. A third argument to get is returned when the path does not exist. The script is
  // cut in two places to insert the path of the temporary file.
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local doc = json.Document('{"a": {"list": [1, 2, {"x": "y"}]}, "n": null}')
    local got = {doc:get('/a/list/1'), doc:get('/a/list/2/x'), doc:get('/missing', 'dflt')}
    assert(doc:get('/n') == json.null and json.isarray(doc:get('/a/list')))
    doc:set('/a/new/deep', {1, 2})
    doc:set('/a/list/0', 'first')
    local ok, bad = doc:parse('{"broken": ')
    local ok2 = doc:parse('{"k": [true]}')
    local from_value = json.Document({b = {1}, a = false})
    local pok, perr = pcall(doc.get, doc, 'no-slash')
    from_value:save(')" +
                path + R"(')
    local loaded = json.Document()
    assert(loaded:parseFile(')" +
                path + R"('))
    local fok, ferr = loaded:parseFile('/nonexistent/x.json')
    return got[1], got[2], got[3], ok, bad, ok2, doc:stringify(), perr, loaded:get('/b/0'), ferr,
           json.Document({1, {x = 2}}):stringify({pretty = true})
  )"),
            "");
  EXPECT_EQ(lua_tointeger(L, 1), 2);
  EXPECT_EQ(Str(2), "y");
  EXPECT_EQ(Str(3), "dflt");
  EXPECT_FALSE(lua_toboolean(L, 4));
  // The text {"broken": with its trailing space is 11 bytes long, so the offset is the end of the
  // input. Documents word the position as "at Offset", where decode gives the bare number.
  EXPECT_EQ(Str(5), "Invalid value. (at Offset 11)");  // a failed parse keeps the document
  EXPECT_TRUE(lua_toboolean(L, 6));
  EXPECT_EQ(Str(7), "{\"k\":[true]}");
  EXPECT_EQ(Str(8), "invalid JSON pointer 'no-slash'");
  // The script reads /b/0 after trying to parse a file that does not exist, so the 1 also shows
  // that the failed load left the earlier content in place. Keep that order in the script.
  EXPECT_EQ(lua_tointeger(L, 9), 1);
  // A file that cannot be opened gives the same message as empty text.
  EXPECT_EQ(Str(10), "The document is empty. (at Offset 0)");
  EXPECT_EQ(Str(11), "[\n    1,\n    {\n        \"x\": 2\n    }\n]");
  std::remove(path.c_str());
}

// Documents are bounded as decode is (RapidJSON recurses over them), a member name given twice
// keeps its last value there too, and pointers are whole Lua strings, so get, set, stringify and
// decode see the same document.
TEST_F(RapidjsonTest, DocumentsAreBoundedAndKeepTheLastOfRepeatedNames) {
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local doc = json.Document()
    local deep = string.rep('[', 1000) .. string.rep(']', 1000)
    local ok_deep = doc:parse(deep)
    local too_deep = {doc:parse('{"a":' .. string.rep('[', 1000) .. string.rep(']', 1000) .. '}')}
    local huge = {doc:parse(string.rep('{"k":', 100000))}
    local in_text = doc:parse('["' .. string.rep('[', 2000) .. '\\"{"]')
    local text_kept = #doc:get('/0')
    local bad = doc:parse('{"a": 1, "b": [{"c": 1, "c": 2}], "a": {"x": 3}, "a": [4]}')
    -- pointers are taken whole: a name may hold a NUL byte
    local nul = json.Document('{"k": 1, "k\\u0000x": 2}')
    nul:set('/n\0', 3)
    nul:set('/k\0x/y', 4)
    assert(nul:get('/k') == 1 and nul:get('/k\0x/y') == 4)
    return ok_deep, too_deep[1], too_deep[2], huge[2], in_text, text_kept, bad, doc:get('/a/0'),
           doc:get('/b/0/c'), doc:stringify(), json.Document('{"d": 1, "d": 2}'):get('/d'),
           nul:get('/k\0'), nul:get('/n'), nul:get('/n\0')
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_FALSE(lua_toboolean(L, 2));
  // The object is level 1, so the 1000th array bracket is level 1001. Five bytes come before the
  // arrays, which puts the position just after that bracket at 1005.
  EXPECT_EQ(Str(3), "nesting too deep (at Offset 1005)");
  // Each level here takes the five bytes {"k":, so the 1001st brace stands at offset 5000 and the
  // error is reported just after it, long before the 100000 levels are read.
  EXPECT_EQ(Str(4), "nesting too deep (at Offset 5001)");
  EXPECT_TRUE(lua_toboolean(L, 5));
  // Brackets inside a string do not count as nesting, and the escaped quote does not end the
  // string. The value is 2000 brackets, a quote and a brace.
  EXPECT_EQ(lua_tointeger(L, 6), 2002);
  EXPECT_TRUE(lua_toboolean(L, 7));
  EXPECT_EQ(lua_tointeger(L, 8), 4);
  EXPECT_EQ(lua_tointeger(L, 9), 2);
  // A repeated name keeps the place of its last occurrence as well as its value, so "a" comes
  // after "b".
  EXPECT_EQ(Str(10), "{\"b\":[{\"c\":2}],\"a\":[4]}");
  EXPECT_EQ(lua_tointeger(L, 11), 2);
  // Neither /k\0 nor /n names a member: the first has more than k but less than k\0x, and the
  // second stops before the NUL of n\0. Cutting pointers at the NUL would find values for both.
  EXPECT_TRUE(lua_isnil(L, 12));
  EXPECT_TRUE(lua_isnil(L, 13));
  EXPECT_EQ(lua_tointeger(L, 14), 3);
}

// RapidJSON 1.1's exact conversion gave NaN for texts below the smallest double and read out of
// bounds on long mantissas there; decode and documents read numbers from their text instead.
TEST_F(RapidjsonTest, NumbersAtTheEdgesOfTheDoubleRange) {
  struct Case {
    const char* text;
    const char* decoded;   // math.type and %.17g, or the error
    const char* document;  // the document's text, or the error
  };
  // 1e-324 is less than half the smallest positive double, so it rounds to 0, while 5e-324 rounds
  // to that smallest double. An out-of-range number is reported where it starts, at offset 4 in
  // [1, 1e999]. Decode must turn 18446744073709551615 into a float, but a document keeps it as an
  // unsigned integer and prints it exactly.
  const Case cases[] = {
      {"1e-324", "float 0", "0.0"},
      {"-1e-400", "float -0", "-0.0"},
      {"5e-324", "float 4.9406564584124654e-324", "5e-324"},
      {"3.01111111111111111111111111111111e-345", "float 0", "0.0"},
      {"1.7976931348623157e308", "float 1.7976931348623157e+308", "1.7976931348623157e308"},
      {"2e308", "Number too big to be stored in double. (0)",
       "Number too big to be stored in double. (at Offset 0)"},
      {"[1, 1e999]", "Number too big to be stored in double. (4)",
       "Number too big to be stored in double. (at Offset 4)"},
      {"18446744073709551615", "float 1.8446744073709552e+19", "18446744073709551615"},
      {"-9223372036854775808", "integer -9223372036854775808", "-9223372036854775808"},
      {"-0", "integer 0", "0"},
      {"0.1", "float 0.10000000000000001", "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // For a failed decode v is nil, math.type(nil) gives nil, and the and/or chain falls through
    // to err. The 17 significant digits are enough to tell any two doubles apart.
    ASSERT_EQ(Run(std::string(R"(
      local json = require 'rapidjson'
      local text = ')") +
                  c.text + R"('
      local v, err = json.decode(text)
      if type(v) == 'table' then v = v[2] end
      local shown = math.type(v) == 'integer' and tostring(v) or v and string.format('%.17g', v)
      local decoded = v ~= nil and math.type(v) .. ' ' .. shown or err
      local doc = json.Document()
      local ok, why = doc:parse(text)
      local document = ok and doc:stringify() or why
      if ok and doc:get('/1') then document = json.encode(doc:get('/1')) end
      return decoded, document
    )"),
              "");
    EXPECT_EQ(Str(1), c.decoded);
    EXPECT_EQ(Str(2), c.document);
  }
}

TEST_F(RapidjsonTest, DocumentSetBuildsPaths) {
  // Missing parents are created on the way, and the next token decides their kind: b makes /a an
  // object, and the index 0 makes /a/c an array.
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local doc = json.Document()
    doc:set('/a/b', 1)
    doc:set('/a/c/0', 'x')
    return doc:stringify()
  )"),
            "");
  EXPECT_EQ(Str(1), "{\"a\":{\"b\":1,\"c\":[\"x\"]}}");
}

TEST_F(RapidjsonTest, SchemaValidation) {
  struct Case {
    const char* value;
    const char* message;  // nullptr: valid
  };
  // The value goes to json.Document, which takes either a Lua table or, as in the second row, a
  // string of JSON text. The pointer in the message names the failing value: a missing member is
  // charged to the object that lacks it, here the root #, and a bad level to #/level.
  const Case cases[] = {
      {"{name = 'a', level = 3}", nullptr},
      {"'{\"name\": \"b\"}'", nullptr},
      {"{level = 3}", "invalid \"required\" in document at pointer \"#\""},
      {"{name = 'a', level = 'x'}", "invalid \"type\" in document at pointer \"#/level\""},
      {"{name = 'a', level = 500}", "invalid \"maximum\" in document at pointer \"#/level\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Run(std::string(R"(
      local json = require 'rapidjson'
      local schema = json.SchemaDocument({type = 'object', required = {'name'},
          properties = {name = {type = 'string'}, level = {type = 'integer', maximum = 99}}})
      local validator = json.SchemaValidator(schema)
      return validator:validate(json.Document()") +
                  c.value + "))"),
              "");
    if (c.message == nullptr) {
      EXPECT_TRUE(lua_toboolean(L, 1));
    } else {
      EXPECT_FALSE(lua_toboolean(L, 1));
      EXPECT_EQ(Str(2), c.message);
    }
  }
  // A validator can be used again, and a schema given as a Document or text works the same.
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local v = json.SchemaValidator(json.SchemaDocument(json.Document('{"type": "array"}')))
    local a = v:validate(json.Document('[1]'))
    local b = v:validate(json.Document({x = 1}))
    local c = v:validate(json.Document('[]'))
    local d = json.SchemaValidator(json.SchemaDocument('{"minLength": 2}')):validate(json.Document('"abc"'))
    return a, b, c, d
  )"),
            "");
  EXPECT_TRUE(lua_toboolean(L, 1));
  // The object fails against the array schema between two arrays that pass, so a failure must not
  // carry over to the validator's next call.
  EXPECT_FALSE(lua_toboolean(L, 2));
  EXPECT_TRUE(lua_toboolean(L, 3));
  EXPECT_TRUE(lua_toboolean(L, 4));
}

// Finalizers run inside the allocations a decode or encode makes; one that decodes or encodes
// in turn must not disturb the call it interrupts.
TEST_F(RapidjsonTest, FinalizersMayDecodeAndEncodeDuringACall) {
  // Each litter call drops 200 tables with finalizers, and the allocations of the large decode and
  // encode that follow give the collector occasion to run them. The metatable must already hold
  // __gc when setmetatable is called, or Lua does not mark the table for finalization. The last
  // collectgarbage runs finalizers still waiting before nested is returned.
  ASSERT_EQ(Run(R"(
    local json = require 'rapidjson'
    local nested = 0
    local function litter()
      for i = 1, 200 do
        setmetatable({}, {__gc = function()
          local v = json.decode('[1, {"k": [2, 3]}, "s"]')
          local text = json.encode({a = {1, 2}, b = 'x'}, {sort_keys = true})
          if v[2].k[2] == 3 and text == '{"a":[1,2],"b":"x"}' then nested = nested + 1 end
        end})
      end
    end
    local items = {}
    for i = 1, 3000 do items[i] = string.format('{"id": %d, "tags": ["a", "b"], "v": %d.5}', i, i) end
    local text = '[' .. table.concat(items, ',') .. ']'
    local value = {}
    for i = 1, 3000 do value[i] = {id = i, name = 'n' .. i, list = {i, i + 1}} end
    local expected = json.encode(value, {sort_keys = true})
    for round = 1, 20 do
      litter()
      local t = assert(json.decode(text))
      assert(#t == 3000 and t[3000].id == 3000 and t[1234].tags[2] == 'b' and t[7].v == 7.5)
      litter()
      assert(json.encode(value, {sort_keys = true}) == expected)
    end
    collectgarbage()
    return nested
  )"),
            "");
  EXPECT_GT(lua_tointeger(L, 1), 0);  // the finalizers did run, and their calls worked
}

// A NULL light userdata from another module is not rapidjson.null.
TEST_F(RapidjsonTest, OnlyTheModulesNullIsNull) {
  // A Lua script has no way to write a light userdata, so the value is made through the C API and
  // handed over as a global.
  lua_pushlightuserdata(L, nullptr);
  lua_setglobal(L, "null_pointer");
  EXPECT_EQ(Run("local json = require 'rapidjson'\nreturn json.encode({null_pointer})"),
            "unsupported value type : userdata");
  ASSERT_EQ(Run("local json = require 'rapidjson'\nreturn json.encode({json.null})"), "");
  EXPECT_EQ(Str(1), "[null]");
}

TEST_F(RapidjsonTest, ModuleFields) {
  ASSERT_EQ(Run("local json = require 'rapidjson'\n"
                "return json._NAME, type(json._VERSION), json.null == nil, pcall(json.decode, {})"),
            "");
  EXPECT_EQ(Str(1), "rapidjson");
  EXPECT_EQ(Str(2), "string");
  // json.null is a real value and not nil, which is what lets it be stored in a table.
  EXPECT_FALSE(lua_toboolean(L, 3));
  EXPECT_FALSE(lua_toboolean(L, 4));  // a non-string argument is an argument error
}

}  // namespace
}  // namespace kiln::luamod
