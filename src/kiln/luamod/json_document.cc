#include "kiln/luamod/json_document.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/json_codec.h"
#include "kiln/luamod/json_number.h"
#include "kiln/luamod/lua_box.h"

namespace kiln::luamod::json {
namespace {

constexpr const char* kDocumentType = "rapidjson.Document";
constexpr const char* kSchemaType = "rapidjson.SchemaDocument";
constexpr const char* kValidatorType = "rapidjson.SchemaValidator";

// RapidJSON's validator refers to the compiled schema instead of copying it, so the schema must
// outlive this object; LSchemaValidator arranges that.
struct Validator {
  explicit Validator(const rapidjson::SchemaDocument& schema) : validator(schema) {}
  rapidjson::SchemaValidator validator;
};

// Per-call C++ results, handed to Lua only after the C++ work is done.
struct Scratch {
  std::string text;
  std::string error;
};

using DocBox = Box<rapidjson::Document>;

rapidjson::Document* CheckDocument(lua_State* L, int index) {
  auto* doc = DocBox::Get(L, index, kDocumentType);
  if (doc == nullptr) luaL_typeerror(L, index, kDocumentType);
  return doc;
}

// A text may give a member name more than once. Decode keeps the last (a Lua table holds one
// value per key), and so does the document, so that get, stringify and decode agree. Recursion
// is bounded by the parser's depth limit.
void KeepLastMembers(rapidjson::Value& v) {
  if (v.IsArray()) {
    for (rapidjson::Value& e : v.GetArray()) KeepLastMembers(e);
    return;
  }
  if (!v.IsObject()) return;
  if (v.MemberCount() > 1) {
    std::vector<rapidjson::SizeType> repeated;  // descending, so erasing keeps the others' places
    {
      std::unordered_set<std::string_view> seen;
      for (rapidjson::SizeType i = v.MemberCount(); i-- > 0;) {
        const rapidjson::Value& name = (v.MemberBegin() + i)->name;
        if (!seen.emplace(name.GetString(), name.GetStringLength()).second) repeated.push_back(i);
      }
    }
    for (rapidjson::SizeType i : repeated) v.EraseMember(v.MemberBegin() + i);
  }
  for (auto& m : v.GetObject()) KeepLastMembers(m.value);
}

// Passes RapidJSON's events on to a document, with numbers read from their text (json_number.h)
// and at most kMaxDepth levels, as for decode: RapidJSON reads, writes and validates documents
// recursively, so stopping at the bracket that opens one level more keeps every later pass
// bounded too.
struct DocumentHandler {
  rapidjson::Document& doc;
  const char* error = nullptr;
  int depth = 0;

  bool Open() {
    if (++depth <= kMaxDepth) return true;
    error = "nesting too deep";
    return false;
  }

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int(i); }
  bool Uint(unsigned u) { return doc.Uint(u); }
  bool Int64(int64_t i) { return doc.Int64(i); }
  bool Uint64(uint64_t u) { return doc.Uint64(u); }
  bool Double(double d) { return doc.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    const Number n = ReadPaddedNumber(text, size);
    switch (n.kind) {
      case Number::kInteger:
        return doc.Int64(n.integer);
      case Number::kUnsigned:
        return doc.Uint64(n.unsigned_);
      case Number::kFloat:
        return doc.Double(n.real);
      default:
        error = kNumberTooBig;
        return false;
    }
  }
  // Strings lie in the parser's copy of the text, which is gone once the document is made.
  bool String(const char* s, rapidjson::SizeType n, bool) { return doc.String(s, n, true); }
  bool StartObject() { return Open() && doc.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return doc.Key(s, n, true); }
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

// Fills a document through Document::Populate, which takes the value the events built. As for
// decode, the reader parses a padded copy of the text in place, so numbers are handed over where
// they lie instead of being copied byte by byte to the reader's stack; the copy ends with NULs,
// as the text ends at its first NUL either way. A byte-order mark is not skipped.
struct TextParser {
  const char* text;
  size_t size;
  rapidjson::ParseResult result{};
  const char* error = nullptr;

  bool operator()(rapidjson::Document& doc) {
    std::string copy;
    copy.reserve(size + kNumberPadding);
    copy.assign(text, size);
    copy.append(kNumberPadding, '\0');
    rapidjson::InsituStringStream stream(copy.data());
    DocumentHandler handler{doc};
    result = rapidjson::Reader()
                 .Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag>(
                     stream, handler);
    error = handler.error;
    return !result.IsError();
  }
};

// Parses `text` into `doc` (a new document); false with "message (at Offset N)" otherwise.
bool ParseText(rapidjson::Document* doc, const char* text, size_t size, std::string* error) {
  TextParser parser{text, size};
  doc->Populate(parser);
  if (!parser.result.IsError()) return true;
  *error =
      std::string(parser.error != nullptr ? parser.error
                                          : rapidjson::GetParseError_En(parser.result.Code())) +
      " (at Offset " + std::to_string(parser.result.Offset()) + ")";
  return false;
}

// Parses `text` into `doc`; on failure the document keeps its value and `error` says why.
bool ParseInto(rapidjson::Document* doc, const char* text, size_t size, std::string* error) {
  try {
    rapidjson::Document parsed;
    if (!ParseText(&parsed, text, size, error)) return false;
    KeepLastMembers(parsed);
    doc->Swap(parsed);
    return true;
  } catch (...) {
    *error = "out of memory";
    return false;
  }
}

// Pushes the JSON text of the Lua value at `index`, raising as encode does, except that a value
// JSON cannot hold is named as a document names it.
void PushText(lua_State* L, int index) {
  if (Encode(L, index, EncodeOptions{}) == 1) return;
  constexpr std::string_view kUnsupported = "unsupported value type : ";
  const std::string_view message = lua_tostring(L, -1);
  if (message.substr(0, kUnsupported.size()) == kUnsupported) {
    lua_pushfstring(L, "value type %s is not a valid json value",
                    message.substr(kUnsupported.size()).data());
  }
  lua_error(L);
}

// `true`, or nil (false when `failed_false`) and the scratch's error.
int PushScratchResult(lua_State* L, int box, bool ok, bool failed_false = false) {
  auto* s = Box<Scratch>::Known(L, box);
  if (ok) {
    lua_pushboolean(L, 1);
  } else if (failed_false) {
    lua_pushboolean(L, 0);
    lua_pushlstring(L, s->error.data(), s->error.size());
  } else {
    lua_pushnil(L);
    lua_pushlstring(L, s->error.data(), s->error.size());
  }
  Box<Scratch>::Dispose(L, box);
  return ok ? 1 : 2;
}

// Raises the scratch's error.
int RaiseScratchError(lua_State* L, int box) {
  auto* s = Box<Scratch>::Known(L, box);
  lua_pushlstring(L, s->error.data(), s->error.size());
  Box<Scratch>::Dispose(L, box);
  return lua_error(L);
}

Scratch* PushScratch(lua_State* L) {
  auto* s = Box<Scratch>::Push(L, "rapidjson.scratch");
  if (s == nullptr) luaL_error(L, "out of memory");
  return s;
}

// A new Document in place of the argument at `index`: empty (null) for none, a text parsed
// (null when it is not JSON), any other value as encode writes it. Needs the codec upvalues.
rapidjson::Document* NewDocument(lua_State* L, int index) {
  const bool none = lua_isnone(L, index);
  const bool text = lua_type(L, index) == LUA_TSTRING;
  auto* doc = DocBox::Push(L, kDocumentType);
  if (doc == nullptr) luaL_error(L, "out of memory");
  const int box = lua_gettop(L);
  if (!none) {
    if (text) {
      lua_pushvalue(L, index);
    } else {
      PushText(L, index);
    }
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    Scratch* s = PushScratch(L);
    if (!ParseInto(doc, bytes, size, &s->error) && !text) RaiseScratchError(L, lua_gettop(L));
    Box<Scratch>::Dispose(L, -1);
  }
  lua_settop(L, box);
  if (!none) lua_replace(L, index);
  return doc;
}

// Document([text | table])
int LDocument(lua_State* L) {
  const int type = lua_type(L, 1);
  if (type != LUA_TNONE && type != LUA_TSTRING && type != LUA_TTABLE) {
    return luaL_typeerror(L, 1, "none, string or table");
  }
  lua_settop(L, lua_gettop(L) == 0 ? 0 : 1);
  NewDocument(L, 1);
  return 1;
}

int LDocumentToString(lua_State* L) {
  lua_pushfstring(L, "%s (%p)", kDocumentType, lua_topointer(L, 1));
  return 1;
}

// doc:parse(text) -> true | nil, "message (at Offset N)"
int LParse(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  size_t size = 0;
  const char* text = luaL_checklstring(L, 2, &size);
  lua_settop(L, 2);
  Scratch* s = PushScratch(L);
  return PushScratchResult(L, 3, ParseInto(doc, text, size, &s->error));
}

// doc:parseFile(path) -> as parse; a file that cannot be read parses as an empty text
int LParseFile(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  const char* path = luaL_checkstring(L, 2);
  lua_settop(L, 2);
  Scratch* s = PushScratch(L);
  bool ok = false;
  try {
    if (!ReadFileBytes(path, &s->text, &s->error)) s->text.clear();
    ok = ParseInto(doc, s->text.data(), s->text.size(), &s->error);
  } catch (...) {
    s->error = "out of memory";
  }
  return PushScratchResult(L, 3, ok);
}

// The buffer and writer own memory and can be plain locals because no Lua call, and so no longjmp,
// happens while they exist.
bool Stringify(const rapidjson::Value& value, bool pretty, std::string* out) {
  try {
    rapidjson::StringBuffer buffer;
    if (pretty) {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
      value.Accept(writer);
    } else {
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      value.Accept(writer);
    }
    out->assign(buffer.GetString(), buffer.GetSize());
    return true;
  } catch (...) {
    return false;
  }
}

// The value the pointer reaches, or nullptr. Pointer::Get looks member names up as C strings,
// which end at a NUL byte; this walk compares whole names.
const rapidjson::Value* Resolve(const rapidjson::Pointer& p, const rapidjson::Value& root) {
  const rapidjson::Value* v = &root;
  for (size_t i = 0; i < p.GetTokenCount(); ++i) {
    const rapidjson::Pointer::Token& t = p.GetTokens()[i];
    if (v->IsObject()) {
      const auto m = v->FindMember(rapidjson::Value(rapidjson::StringRef(t.name, t.length)));
      if (m == v->MemberEnd()) return nullptr;
      v = &m->value;
    } else if (v->IsArray() && t.index != rapidjson::kPointerInvalidIndex && t.index < v->Size()) {
      v = &(*v)[t.index];
    } else {
      return nullptr;
    }
  }
  return v;
}

// The value the pointer names, made on the way as Pointer::Create makes it (objects for names,
// arrays for indexes, "-" appends), comparing whole names where Pointer::Create stops at a NUL.
rapidjson::Value& Create(const rapidjson::Pointer& p, rapidjson::Document& doc) {
  rapidjson::Document::AllocatorType& allocator = doc.GetAllocator();
  rapidjson::Value* v = &doc;
  for (size_t i = 0; i < p.GetTokenCount(); ++i) {
    const rapidjson::Pointer::Token& t = p.GetTokens()[i];
    if (v->IsArray() && t.length == 1 && t.name[0] == '-') {
      v->PushBack(rapidjson::Value(), allocator);
      v = &(*v)[v->Size() - 1];
      continue;
    }
    if (t.index == rapidjson::kPointerInvalidIndex) {
      if (!v->IsObject()) v->SetObject();
    } else if (!v->IsArray() && !v->IsObject()) {
      v->SetArray();
    }
    if (v->IsArray()) {
      if (t.index >= v->Size()) {
        v->Reserve(t.index + 1, allocator);
        while (t.index >= v->Size()) v->PushBack(rapidjson::Value(), allocator);
      }
      v = &(*v)[t.index];
      continue;
    }
    auto m = v->FindMember(rapidjson::Value(rapidjson::StringRef(t.name, t.length)));
    if (m == v->MemberEnd()) {
      v->AddMember(rapidjson::Value(t.name, t.length, allocator), rapidjson::Value(), allocator);
      m = v->MemberEnd() - 1;
    }
    v = &m->value;
  }
  return *v;
}

// The value at a JSON Pointer as text; false with a reason for a bad pointer, true with an empty
// text when there is no such value.
bool TextAt(const rapidjson::Document& doc, std::string_view pointer, Scratch* s) {
  try {
    rapidjson::Pointer p(pointer.data(), pointer.size());
    if (!p.IsValid()) {
      s->error = "invalid JSON pointer '" + std::string(pointer) + "'";
      return false;
    }
    const rapidjson::Value* value = Resolve(p, doc);
    s->text.clear();
    return value == nullptr || Stringify(*value, false, &s->text) ||
           (s->error = "out of memory", false);
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

// doc:get(pointer [, default]) -> the value there (decoded as decode does), or default
int LGet(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  size_t pointer_size = 0;  // names may hold NUL bytes, so the pointer is taken whole
  const char* pointer = luaL_checklstring(L, 2, &pointer_size);
  lua_settop(L, 3);
  Scratch* s = PushScratch(L);
  if (!TextAt(*doc, std::string_view(pointer, pointer_size), s)) {
    lua_pushlstring(L, s->error.data(), s->error.size());
    Box<Scratch>::Dispose(L, 4);
    return lua_error(L);
  }
  if (s->text.empty()) {
    Box<Scratch>::Dispose(L, 4);
    lua_pushvalue(L, 3);
    return 1;
  }
  lua_pushlstring(L, s->text.data(), s->text.size());
  Box<Scratch>::Dispose(L, 4);
  size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  Decode(L, text, size);
  return 1;
}

bool SetAt(rapidjson::Document* doc, std::string_view pointer, const char* text, size_t size,
           Scratch* s) {
  try {
    rapidjson::Pointer p(pointer.data(), pointer.size());
    if (!p.IsValid()) {
      s->error = "invalid JSON pointer '" + std::string(pointer) + "'";
      return false;
    }
    rapidjson::Document value(&doc->GetAllocator());
    if (!ParseText(&value, text, size, &s->error)) return false;
    Create(p, *doc) = static_cast<rapidjson::Value&>(value);
    return true;
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

// doc:set(pointer, value): sets the value there, creating the objects and arrays on the way;
// returns nothing.
int LSet(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  size_t pointer_size = 0;
  const char* pointer = luaL_checklstring(L, 2, &pointer_size);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  PushText(L, 3);
  size_t size = 0;
  const char* text = lua_tolstring(L, 4, &size);
  Scratch* s = PushScratch(L);
  if (!SetAt(doc, std::string_view(pointer, pointer_size), text, size, s)) {
    lua_pushlstring(L, s->error.data(), s->error.size());
    Box<Scratch>::Dispose(L, 5);
    return lua_error(L);
  }
  Box<Scratch>::Dispose(L, 5);
  return 0;
}

// The pretty option of an optional option table (anything else but nil is an argument error).
bool PrettyOption(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return false;
  luaL_checktype(L, index, LUA_TTABLE);
  lua_getfield(L, index, "pretty");
  const bool pretty = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return pretty;
}

// doc:stringify([{pretty = true}]) -> text
int LStringify(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  const bool pretty = PrettyOption(L, 2);
  lua_settop(L, 2);
  Scratch* s = PushScratch(L);
  if (!Stringify(*doc, pretty, &s->text)) {
    Box<Scratch>::Dispose(L, 3);
    return luaL_error(L, "out of memory");
  }
  lua_pushlstring(L, s->text.data(), s->text.size());
  Box<Scratch>::Dispose(L, 3);
  return 1;
}

// doc:save(path [, {pretty = true}]) -> nothing; raises when the file cannot be written
int LSave(lua_State* L) {
  auto* doc = CheckDocument(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const bool pretty = PrettyOption(L, 3);
  lua_settop(L, 3);
  Scratch* s = PushScratch(L);
  bool ok = false;
  bool opened = true;
  try {
    if (!Stringify(*doc, pretty, &s->text)) {
      s->error = "out of memory";
    } else {
      ok = WriteFileBytes(path, s->text.data(), s->text.size(), &s->error, &opened);
      if (!opened) s->error = std::string("error while open file: ") + path;
    }
  } catch (...) {
    s->error = "out of memory";
  }
  if (!ok) return RaiseScratchError(L, 4);
  Box<Scratch>::Dispose(L, 4);
  return 0;
}

// SchemaDocument([document | text | table]): a text that is not JSON, like none, is the empty
// schema, which every document satisfies.
int LSchemaDocument(lua_State* L) {
  const int type = lua_type(L, 1);
  rapidjson::Document* doc = DocBox::Get(L, 1, kDocumentType);
  if (doc == nullptr && type != LUA_TNONE && type != LUA_TSTRING && type != LUA_TTABLE) {
    return luaL_typeerror(L, 1, "none, string, table or rapidjson.Document");
  }
  lua_settop(L, lua_gettop(L) == 0 ? 0 : 1);
  if (doc == nullptr) doc = NewDocument(L, 1);
  auto* schema = Box<rapidjson::SchemaDocument>::Push(L, kSchemaType, *doc);
  if (schema == nullptr) return luaL_error(L, "cannot compile the schema");
  return 1;
}

// SchemaValidator(schema)
int LSchemaValidator(lua_State* L) {
  auto* schema = Box<rapidjson::SchemaDocument>::Get(L, 1, kSchemaType);
  if (schema == nullptr) return luaL_typeerror(L, 1, kSchemaType);
  auto* v = Box<Validator>::PushWithValues(L, kValidatorType, 1, *schema);
  if (v == nullptr) return luaL_error(L, "out of memory");
  lua_pushvalue(L, 1);
  lua_setiuservalue(L, -2, 1);  // the schema lives as long as its validator
  return 1;
}

bool Validate(Validator* v, const rapidjson::Document& doc, Scratch* s) {
  try {
    v->validator.Reset();
    if (doc.Accept(v->validator)) return true;
    rapidjson::StringBuffer document_at;
    v->validator.GetInvalidDocumentPointer().StringifyUriFragment(document_at);
    s->error = std::string("invalid \"") + v->validator.GetInvalidSchemaKeyword() +
               "\" in document at pointer \"" + document_at.GetString() + "\"";
    v->validator.Reset();
    return false;
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

// validator:validate(document) -> true | false, message
int LValidate(lua_State* L) {
  auto* v = Box<Validator>::Get(L, 1, kValidatorType);
  if (v == nullptr) return luaL_typeerror(L, 1, kValidatorType);
  auto* doc = DocBox::Get(L, 2, kDocumentType);
  if (doc == nullptr) return luaL_typeerror(L, 2, kDocumentType);
  lua_settop(L, 2);
  Scratch* s = PushScratch(L);
  return PushScratchResult(L, 3, Validate(v, *doc, s), true);
}

// Pushes a closure of `f` with the codec upvalues, which sit at module + 1 .. module + n.
void PushWithUpvalues(lua_State* L, lua_CFunction f, int module) {
  for (int i = 1; i <= kUpvalueCount; ++i) lua_pushvalue(L, module + i);
  lua_pushcclosure(L, f, kUpvalueCount);
}

// Sets the __index of the metatable `type` to a table of the given methods.
void SetMethods(lua_State* L, const char* type, const luaL_Reg* methods, int module) {
  // The metatable must already be in the registry; otherwise this pushes nil and setting __index
  // on it raises.
  luaL_getmetatable(L, type);
  lua_newtable(L);
  for (const luaL_Reg* m = methods; m->name != nullptr; ++m) {
    PushWithUpvalues(L, m->func, module);
    lua_setfield(L, -2, m->name);
  }
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

}  // namespace

void OpenDocuments(lua_State* L) {
  const int module = lua_gettop(L) - kUpvalueCount;
  DocBox::PushMetatable(L, kDocumentType);
  lua_pushcfunction(L, LDocumentToString);
  lua_setfield(L, -2, "__tostring");
  Box<rapidjson::SchemaDocument>::PushMetatable(L, kSchemaType);
  Box<Validator>::PushMetatable(L, kValidatorType);
  Box<Scratch>::PushMetatable(L, "rapidjson.scratch");
  lua_pop(L, 4);
  static const luaL_Reg kDocumentMethods[] = {
      {"parse", LParse},         {"parseFile", LParseFile}, {"get", LGet},      {"set", LSet},
      {"stringify", LStringify}, {"save", LSave},           {nullptr, nullptr},
  };
  static const luaL_Reg kValidatorMethods[] = {{"validate", LValidate}, {nullptr, nullptr}};
  SetMethods(L, kDocumentType, kDocumentMethods, module);
  SetMethods(L, kValidatorType, kValidatorMethods, module);
  PushWithUpvalues(L, LDocument, module);
  lua_setfield(L, module, "Document");
  PushWithUpvalues(L, LSchemaDocument, module);
  lua_setfield(L, module, "SchemaDocument");
  lua_pushcfunction(L, LSchemaValidator);
  lua_setfield(L, module, "SchemaValidator");
  lua_settop(L, module);
}

}  // namespace kiln::luamod::json
