// The "protoc" Lua module: compiles .proto text with libprotoc's parser so that a game needs no
// protoc at run time. A compiler is a Lua table whose metatable is the module (so the module's
// own functions also work as `protoc:load(...)`, on a fresh compiler each time); the C++ side of
// each compiler (the texts it was given, by file name, so later texts can import earlier ones)
// is a box in a weak table keyed by the compiler. Plain frames only, as in the "pb" module.

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/luamod.h"
#include "kiln/luamod/pb_state.h"

namespace kiln::luamod::protoc {
namespace {

namespace gpb = google::protobuf;

constexpr const char* kCompilerType = "kiln.protoc.compiler";
constexpr const char* kCompilersKey = "kiln.protoc.compilers";
constexpr const char* kUnnamed = "<input>";

// How a compile may treat names it cannot find (the compiler's unknown_import / unknown_type).
struct Leniency {
  bool imports = false;
  bool types = false;
};

struct Compiler {
  std::map<std::string, std::string> sources;  // texts by file name
  // Files a script's unknown_import gave as parsed tables, serialized, by import name.
  std::map<std::string, std::string> provided;
  std::map<std::string, std::string> type_files;  // full type name -> the file defining it
  std::string current;                            // the file being (or last) compiled
  bool added_source = false;                      // the compile added its text to `sources`
  std::vector<std::string> paths;                 // copied from the script's `paths` each time
  // The result of the last compile: the files (main file last), what it could not find.
  gpb::FileDescriptorSet set;
  gpb::FileDescriptorSet imports;  // the files it imports, directly or not, imports first
  std::vector<std::string> missing_imports;
  std::vector<std::string> unknown_types;    // as written, each once
  std::vector<std::string> proto3_optional;  // fields written `optional` in proto3
  std::vector<std::string> defined;          // full names of the main file's types
  std::string bytes;
  std::string error;
};

// Import names are looked up under the search paths only when they stay inside them.
bool IsSafeImport(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::string UnderPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The texts given so far, then the .proto files under the search paths (remembered once read).
class SourceTree : public gpb::compiler::SourceTree {
 public:
  explicit SourceTree(Compiler* c) : c_(c) {}
  gpb::io::ZeroCopyInputStream* Open(const std::string& filename) override {
    auto found = c_->sources.find(filename);
    if (found == c_->sources.end() && IsSafeImport(filename)) {
      for (const std::string& dir : c_->paths) {
        std::string bytes;
        std::string error;
        if (ReadFileBytes(UnderPath(dir, filename).c_str(), &bytes, &error)) {
          found = c_->sources.emplace(filename, std::move(bytes)).first;
          break;
        }
      }
    }
    if (found == c_->sources.end()) {
      if (std::find(c_->missing_imports.begin(), c_->missing_imports.end(), filename) ==
          c_->missing_imports.end()) {
        c_->missing_imports.push_back(filename);
      }
      return nullptr;
    }
    return new gpb::io::ArrayInputStream(found->second.data(),
                                         static_cast<int>(found->second.size()));
  }
  std::string GetLastErrorMessage() override { return "file not loaded"; }

 private:
  Compiler* c_;
};

// The files a script gave as tables first (and a file being resolved), then the sources.
class Database : public gpb::DescriptorDatabase {
 public:
  Database(const Compiler* c, gpb::DescriptorDatabase* sources,
           const gpb::FileDescriptorProto* extra = nullptr)
      : c_(c), sources_(sources), extra_(extra) {}
  bool FindFileByName(const std::string& name, gpb::FileDescriptorProto* output) override {
    if (extra_ != nullptr && extra_->name() == name) {
      *output = *extra_;
      return true;
    }
    auto found = c_->provided.find(name);
    if (found != c_->provided.end()) {
      if (!output->ParseFromString(found->second)) return false;
      output->set_name(name);
      return true;
    }
    return sources_->FindFileByName(name, output);
  }
  bool FindFileContainingSymbol(const std::string& symbol,
                                gpb::FileDescriptorProto* output) override {
    return sources_->FindFileContainingSymbol(symbol, output);
  }
  bool FindFileContainingExtension(const std::string& containing_type, int field_number,
                                   gpb::FileDescriptorProto* output) override {
    return sources_->FindFileContainingExtension(containing_type, field_number, output);
  }

 private:
  const Compiler* c_;
  gpb::DescriptorDatabase* sources_;
  const gpb::FileDescriptorProto* extra_;
};

class FirstError : public gpb::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    if (!text.empty()) return;
    text = filename;
    if (line >= 0) text += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
    text += ": " + message;
  }
  void AddWarning(const std::string&, int, int, const std::string&) override {}
  std::string text;
};

// Notes the names of types that were not found (left as written, without the leading dot) and
// the fields written `optional` in proto3.
void NoteUnknownTypes(const gpb::DescriptorProto& m, bool proto3, Compiler* c) {
  for (const gpb::FieldDescriptorProto& f : m.field()) {
    const std::string& name = f.type_name();
    if (!name.empty() && name.front() != '.' &&
        std::find(c->unknown_types.begin(), c->unknown_types.end(), name) ==
            c->unknown_types.end()) {
      c->unknown_types.push_back(name);
    }
    if (proto3 && f.proto3_optional()) c->proto3_optional.push_back(f.name());
  }
  for (const gpb::DescriptorProto& nested : m.nested_type()) NoteUnknownTypes(nested, proto3, c);
}

void NoteDefined(const gpb::Descriptor* m, Compiler* c) {
  c->defined.push_back(m->full_name());
  for (int i = 0; i < m->nested_type_count(); ++i) NoteDefined(m->nested_type(i), c);
  for (int i = 0; i < m->enum_type_count(); ++i) c->defined.push_back(m->enum_type(i)->full_name());
}

void AddWithImports(const gpb::FileDescriptor* file, const Compiler* c, std::set<std::string>* done,
                    gpb::FileDescriptorSet* set) {
  if (!done->insert(file->name()).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    const gpb::FileDescriptor* dep = file->dependency(i);
    const auto& missing = c->missing_imports;
    if (std::find(missing.begin(), missing.end(), dep->name()) != missing.end()) continue;
    AddWithImports(dep, c, done, set);
  }
  file->CopyTo(set->add_file());
}

// Compiles into c->set: the file, with its imports before it when `include_imports`, and notes
// what it could not find. An unnamed text is compiled as "<input>" and not kept for imports.
// `again` compiles the same text once more, after a script gave files for missing imports.
bool WorkCompile(Compiler* c, const char* text, size_t size, const char* name, size_t name_size,
                 Leniency lenient, bool include_imports, bool again) {
  try {
    gpb::LogSilencer quiet;  // libprotoc's warnings (no syntax line, ...) would go to stderr
    const std::string file_name = name != nullptr ? std::string(name, name_size) : kUnnamed;
    c->current = file_name;
    // A name compiled before keeps its first text, as the compiler's cache of parsed files does.
    if (!again) c->added_source = file_name == kUnnamed || c->sources.count(file_name) == 0;
    if (file_name == kUnnamed || (!again && c->added_source)) {
      c->sources[file_name] = std::string(text, size);
    }
    c->missing_imports.clear();
    c->unknown_types.clear();
    c->proto3_optional.clear();
    c->defined.clear();
    c->set.Clear();
    c->imports.Clear();
    SourceTree tree(c);
    gpb::compiler::SourceTreeDescriptorDatabase sources(&tree);
    FirstError errors;
    sources.RecordErrorsTo(&errors);
    Database database(c, &sources);
    gpb::DescriptorPool pool(&database, sources.GetValidationErrorCollector());
    if (lenient.imports || lenient.types) pool.AllowUnknownDependencies();
    const gpb::FileDescriptor* file = pool.FindFileByName(file_name);
    if (file == nullptr) {
      c->error = errors.text.empty() ? file_name + ": cannot compile" : errors.text;
      if (c->added_source) c->sources.erase(file_name);
      return false;
    }
    if (file_name == kUnnamed) c->sources.erase(file_name);
    std::set<std::string> done;
    AddWithImports(file, c, &done, &c->imports);
    if (include_imports) {
      c->set = c->imports;
    } else {
      *c->set.add_file() = c->imports.file(c->imports.file_size() - 1);
    }
    c->imports.mutable_file()->RemoveLast();
    for (const gpb::FileDescriptorProto& f : c->set.file()) {
      for (const gpb::DescriptorProto& m : f.message_type()) {
        NoteUnknownTypes(m, f.syntax() == "proto3", c);
      }
    }
    for (int i = 0; i < file->message_type_count(); ++i) NoteDefined(file->message_type(i), c);
    for (int i = 0; i < file->enum_type_count(); ++i) {
      c->defined.push_back(file->enum_type(i)->full_name());
    }
    return true;
  } catch (...) {
    c->error = "out of memory";
    return false;
  }
}

// Renames the unknown type `from` (as written) to the full name `to` of the given kind in every
// field of the compiled set.
void RenameType(gpb::DescriptorProto* m, const std::string& from, const std::string& to,
                bool is_enum) {
  for (gpb::FieldDescriptorProto& f : *m->mutable_field()) {
    if (f.type_name() == from) {
      f.set_type_name(to.empty() || to.front() == '.' ? to : "." + to);
      f.set_type(is_enum ? gpb::FieldDescriptorProto::TYPE_ENUM
                         : gpb::FieldDescriptorProto::TYPE_MESSAGE);
    }
  }
  for (gpb::DescriptorProto& nested : *m->mutable_nested_type()) {
    RenameType(&nested, from, to, is_enum);
  }
}

bool WorkRename(Compiler* c, const char* from, const char* to, bool is_enum) {
  try {
    for (gpb::FileDescriptorProto& file : *c->set.mutable_file()) {
      for (gpb::DescriptorProto& m : *file.mutable_message_type())
        RenameType(&m, from, to, is_enum);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool WorkSerialize(Compiler* c, bool main_only) {
  try {
    c->bytes.clear();
    if (main_only) {
      if (c->set.file_size() == 0) return false;
      return c->set.file(c->set.file_size() - 1).SerializeToString(&c->bytes);
    }
    return c->set.SerializeToString(&c->bytes);
  } catch (...) {
    return false;
  }
}

bool WorkLoad(pb::State* state, Compiler* c, size_t* offset) {
  try {
    return state->Load(c->bytes.data(), c->bytes.size(), offset);
  } catch (...) {
    return false;
  }
}

// Keeps the serialized file a script gave for the missing import `name`.
bool WorkProvide(Compiler* c, const char* name, const char* bytes, size_t size) {
  try {
    c->provided[name] = std::string(bytes, size);
    return true;
  } catch (...) {
    return false;
  }
}

// Claims the main file's types for it; false (with the error) when another file of this
// compiler defined one of them.
bool WorkClaimTypes(Compiler* c) {
  try {
    for (const std::string& type : c->defined) {
      auto found = c->type_files.find(type);
      if (found != c->type_files.end() && found->second != c->current) {
        c->error = c->current + ": type ." + type + " already defined";
        return false;
      }
    }
    for (const std::string& type : c->defined) c->type_files[type] = c->current;
    return true;
  } catch (...) {
    c->error = "out of memory";
    return false;
  }
}

// Builds the serialized FileDescriptorProto `bytes` against the compiler's files, so that its
// type names become full names with their kinds; the result goes to c->bytes.
bool WorkResolve(Compiler* c, const char* bytes, size_t size, Leniency lenient) {
  try {
    gpb::LogSilencer quiet;
    gpb::FileDescriptorProto proto;
    if (!proto.ParseFromArray(bytes, static_cast<int>(size))) {
      c->error = "invalid file table";
      return false;
    }
    if (proto.name().empty()) proto.set_name(kUnnamed);
    c->current = proto.name();
    SourceTree tree(c);
    gpb::compiler::SourceTreeDescriptorDatabase sources(&tree);
    FirstError errors;
    sources.RecordErrorsTo(&errors);
    Database database(c, &sources, &proto);
    gpb::DescriptorPool pool(&database, sources.GetValidationErrorCollector());
    if (lenient.imports || lenient.types) pool.AllowUnknownDependencies();
    const gpb::FileDescriptor* file = pool.FindFileByName(proto.name());
    if (file == nullptr) {
      c->error = errors.text.empty() ? proto.name() + ": cannot resolve" : errors.text;
      return false;
    }
    gpb::FileDescriptorProto out;
    file->CopyTo(&out);
    c->bytes.clear();
    return out.SerializeToString(&c->bytes);
  } catch (...) {
    c->error = "out of memory";
    return false;
  }
}

// descriptor.proto as a serialized FileDescriptorSet.
bool WorkDescriptorSet(std::string* out) {
  try {
    gpb::FileDescriptorSet set;
    gpb::FileDescriptorProto::descriptor()->file()->CopyTo(set.add_file());
    return set.SerializeToString(out);
  } catch (...) {
    return false;
  }
}

// ---- the Lua side

// Pushes the module table (the upvalue of every function).
void PushModule(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
}

// Makes a new compiler table at the top.
void PushNewCompiler(lua_State* L) {
  lua_createtable(L, 0, 4);
  lua_createtable(L, 2, 0);
  lua_pushliteral(L, "");
  lua_rawseti(L, -2, 1);
  lua_pushliteral(L, ".");
  lua_rawseti(L, -2, 2);
  lua_setfield(L, -2, "paths");
  lua_newtable(L);
  lua_setfield(L, -2, "loaded");
  lua_newtable(L);
  lua_setfield(L, -2, "typemap");
  PushModule(L);
  lua_setmetatable(L, -2);
}

// The compiler table at argument 1 (a fresh one in its place when called on the module).
void CheckSelf(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  PushModule(L);
  const bool on_module = lua_rawequal(L, 1, -1) != 0;
  lua_pop(L, 1);
  if (on_module) {
    PushNewCompiler(L);
    lua_replace(L, 1);
  }
}

// The C++ side of the compiler at argument 1, made on first use.
Compiler* GetCompiler(lua_State* L) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kCompilersKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCompilersKey);
  }
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  Compiler* c = Box<Compiler>::Get(L, -1, kCompilerType);
  lua_pop(L, 1);
  if (c == nullptr) {
    c = Box<Compiler>::Push(L, kCompilerType);
    if (c == nullptr) luaL_error(L, "out of memory");
    lua_pushvalue(L, 1);
    lua_insert(L, -2);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  return c;
}

// Copies the compiler's `paths` (strings) into c->paths.
void ReadPaths(lua_State* L, Compiler* c) {
  lua_getfield(L, 1, "paths");
  bool ok = true;
  try {
    c->paths.clear();
    if (lua_istable(L, -1)) {
      const lua_Unsigned n = lua_rawlen(L, -1);
      for (lua_Unsigned i = 1; i <= n; ++i) {
        if (lua_rawgeti(L, -1, static_cast<lua_Integer>(i)) == LUA_TSTRING) {
          c->paths.emplace_back(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
      }
    }
  } catch (...) {
    ok = false;
  }
  lua_pop(L, 1);
  if (!ok) luaL_error(L, "out of memory");
}

bool Truthy(lua_State* L, const char* field) {
  lua_getfield(L, 1, field);
  const bool on = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return on;
}

// Whether the compiler's `field` (true, a Lua pattern, or a function(self, name)) lets `name`
// pass. A function's results stay on the stack (`*results` of them).
bool Allows(lua_State* L, const char* field, const char* name, int* results) {
  *results = 0;
  const int type = lua_getfield(L, 1, field);
  if (type == LUA_TSTRING) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "match");
    lua_pushstring(L, name);
    lua_pushvalue(L, -4);
    lua_call(L, 2, 1);
    const bool match = !lua_isnil(L, -1);
    lua_pop(L, 3);
    return match;
  }
  if (type == LUA_TFUNCTION) {
    const int top = lua_gettop(L) - 1;
    lua_pushvalue(L, 1);
    lua_pushstring(L, name);
    lua_call(L, 2, LUA_MULTRET);
    *results = lua_gettop(L) - top;
    return *results > 0 && lua_toboolean(L, top + 1);
  }
  const bool on = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return on;
}

// Raises "module load error: <name>" with a line for each search path tried.
[[noreturn]] void RaiseNotFound(lua_State* L, const Compiler* c, const char* name) {
  luaL_where(L, 1);
  lua_pushfstring(L, "module load error: %s", name);
  for (size_t i = 0; i < c->paths.size(); ++i) {
    const char* dir = c->paths[i].c_str();
    if (*dir == '\0') {
      lua_pushfstring(L, "\n\t%s: No such file or directory", name);
    } else {
      lua_pushfstring(L, "\n\t%s/%s: No such file or directory", dir, name);
    }
  }
  lua_concat(L, static_cast<int>(c->paths.size()) + 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

void LoadDescriptorTypes(lua_State* L) {
  pb::State* state = pb::State::Get(L);
  if (state == nullptr) luaL_error(L, "out of memory");
  if (state->busy > 0) luaL_error(L, "cannot change types during an encode or decode");
  auto* scratch = Box<std::string>::Push(L, "kiln.protoc.bytes");
  if (scratch == nullptr || !WorkDescriptorSet(scratch)) luaL_error(L, "out of memory");
  size_t offset = 0;
  const bool ok = state->Load(scratch->data(), scratch->size(), &offset);
  lua_pop(L, 1);
  if (!ok) luaL_error(L, "out of memory");
}

// Calls "pb"'s `function` on a FileDescriptorProto (`value` being the bytes or the table) with
// the codec's options at their plain settings (enums as numbers, no defaults), so that the
// script's own options and hooks do not shape the descriptor. Pushes the result.
void CallPbOnFile(lua_State* L, const char* function, int value) {
  pb::State* state = pb::State::Get(L);
  if (state == nullptr) luaL_error(L, "out of memory");
  if (state->Find("google.protobuf.FileDescriptorProto") == nullptr) LoadDescriptorTypes(L);
  lua_getglobal(L, "require");
  lua_pushliteral(L, "pb");
  lua_call(L, 1, 1);
  lua_getfield(L, -1, function);
  lua_remove(L, -2);
  lua_pushliteral(L, ".google.protobuf.FileDescriptorProto");
  lua_pushvalue(L, value);
  const pb::Options saved = state->options();
  pb::Options& o = state->options();
  o = pb::Options{};
  o.enum_as_name = false;
  o.defaults = pb::DefaultsMode::kNone;
  const int status = lua_pcall(L, 2, 1, 0);
  state->options() = saved;
  if (status != LUA_OK) lua_error(L);
}

// Pushes `bytes` (a FileDescriptorProto) decoded by "pb" as a table: numbers for enums, only
// what is on the wire. The descriptor types are loaded first when missing.
void PushParsed(lua_State* L, int bytes) {
  CallPbOnFile(L, "decode", bytes);
}

// Pushes the parsed file table at `table` encoded as a FileDescriptorProto.
void PushEncodedFile(lua_State* L, int table) {
  CallPbOnFile(L, "encode", table);
}

// Puts the types of the message and enum lists `list` of the table at `owner` (a file or a
// message) into the typemap at `typemap`, under their full names below `scope`.
void MapTypes(lua_State* L, int typemap, int owner, const char* list, const char* scope,
              int depth) {
  luaL_checkstack(L, 8, "types nested too deep");
  if (depth > 100 || lua_getfield(L, owner, list) != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  const int items = lua_gettop(L);
  const auto n = static_cast<lua_Integer>(lua_rawlen(L, items));
  for (lua_Integer i = 1; i <= n; ++i) {
    if (lua_rawgeti(L, items, i) != LUA_TTABLE) {
      lua_pop(L, 1);
      continue;
    }
    const int type = lua_gettop(L);
    lua_getfield(L, type, "name");
    const char* name = lua_tostring(L, -1);
    if (name == nullptr) {
      lua_pop(L, 2);
      continue;
    }
    const char* full = lua_pushfstring(L, "%s.%s", scope, name);
    lua_pushvalue(L, type);
    lua_setfield(L, typemap, full);
    if (std::string_view(list) != "enum_type") {  // a message: its own types below it
      MapTypes(L, typemap, type, "nested_type", full, depth + 1);
      MapTypes(L, typemap, type, "enum_type", full, depth + 1);
    }
    lua_pop(L, 3);
  }
  lua_pop(L, 1);
}

// Records the parsed file at `file`: in `loaded` under `name` (unless null), and its types in
// `typemap` under their full names (".pkg.Name").
void RegisterFile(lua_State* L, int file, const char* name) {
  if (name != nullptr && lua_getfield(L, 1, "loaded") == LUA_TTABLE) {
    lua_pushvalue(L, file);
    lua_setfield(L, -2, name);
  }
  if (name != nullptr) lua_pop(L, 1);
  if (lua_getfield(L, 1, "typemap") == LUA_TTABLE) {
    const int typemap = lua_gettop(L);
    lua_getfield(L, file, "package");
    const char* package = lua_tostring(L, -1);
    if (package != nullptr && *package != '\0') {
      lua_pushfstring(L, ".%s", package);
    } else {
      lua_pushliteral(L, "");
    }
    const char* scope = lua_tostring(L, -1);
    MapTypes(L, typemap, file, "message_type", scope, 0);
    MapTypes(L, typemap, file, "enum_type", scope, 0);
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
}

// Pushes the serialized file `i` of `set` (main: the last of c->set; else c->imports' i-th).
void PushFileBytes(lua_State* L, Compiler* c, int i) {
  auto* scratch = Box<std::string>::Push(L, "kiln.protoc.bytes");
  bool ok = scratch != nullptr;
  try {
    const gpb::FileDescriptorProto& file =
        i < 0 ? c->set.file(c->set.file_size() - 1) : c->imports.file(i);
    ok = ok && file.SerializeToString(scratch);
  } catch (...) {
    ok = false;
  }
  if (!ok) luaL_error(L, "out of memory");
  lua_pushlstring(L, scratch->data(), scratch->size());
  lua_remove(L, -2);
}

// Records what the last compile parsed (the main file, named by argument 3, and its imports) in
// `loaded` and `typemap`, runs on_import for each import, and pushes the main file's table.
void Record(lua_State* L, Compiler* c) {
  const int imports = c->imports.file_size();
  const bool notify = lua_getfield(L, 1, "on_import") == LUA_TFUNCTION;
  const int hook = lua_gettop(L);
  for (int i = 0; i < imports && i < c->imports.file_size(); ++i) {
    PushFileBytes(L, c, i);
    PushParsed(L, lua_gettop(L));
    const int table = lua_gettop(L);
    lua_getfield(L, table, "name");
    RegisterFile(L, table, lua_tostring(L, -1));
    lua_pop(L, 1);
    if (notify) {
      lua_pushvalue(L, hook);
      lua_pushvalue(L, table);
      lua_call(L, 1, 0);
    }
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  if (c->set.file_size() == 0) luaL_error(L, "out of memory");
  PushFileBytes(L, c, -1);
  PushParsed(L, lua_gettop(L));
  lua_remove(L, -2);
  RegisterFile(L, lua_gettop(L), lua_tostring(L, 3));
}

constexpr int kMaxImportRounds = 64;

// Compiles argument 2 (text) named by argument 3 into the compiler's set, applying the
// compiler's settings; raises on every failure. Leaves the stack as it was.
Compiler* Compile(lua_State* L) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 2, &size);
  size_t name_size = 0;
  const char* name = luaL_optlstring(L, 3, nullptr, &name_size);
  Compiler* c = GetCompiler(L);
  ReadPaths(L, c);
  lua_getfield(L, 1, "unknown_import");
  lua_getfield(L, 1, "unknown_type");
  const Leniency lenient{lua_toboolean(L, -2) != 0, lua_toboolean(L, -1) != 0};
  lua_pop(L, 2);
  const bool include_imports = Truthy(L, "include_imports");
  bool compiled = false;
  for (int round = 0;; ++round) {
    compiled = WorkCompile(c, text, size, name, name_size, lenient, include_imports, round > 0);
    // The names are copied to the stack first: the script's functions may compile again with
    // this compiler, which replaces the lists.
    const int top = lua_gettop(L);
    const auto missing = static_cast<int>(c->missing_imports.size());
    luaL_checkstack(L, missing + 8, "too many imports");
    for (int i = 0; i < missing; ++i) lua_pushstring(L, c->missing_imports[i].c_str());
    bool given = false;
    for (int i = 0; i < missing; ++i) {
      const char* import = lua_tostring(L, top + 1 + i);
      int results = 0;
      if (!compiled || !Allows(L, "unknown_import", import, &results)) {
        RaiseNotFound(L, c, import);
      }
      // A parsed file table given for the import is compiled as that file.
      if (results >= 1 && lua_istable(L, -results) && round < kMaxImportRounds) {
        PushEncodedFile(L, lua_gettop(L) - results + 1);
        size_t n = 0;
        const char* bytes = lua_tolstring(L, -1, &n);
        if (!WorkProvide(c, import, bytes, n)) luaL_error(L, "out of memory");
        lua_pop(L, 1);
        given = true;
      }
      lua_pop(L, results);
    }
    lua_settop(L, top);
    if (!given) break;
  }
  if (!compiled) return luaL_error(L, "%s", c->error.c_str()), nullptr;
  for (size_t i = 0; i < c->unknown_types.size(); ++i) {
    lua_pushstring(L, c->unknown_types[i].c_str());
    const char* type = lua_tostring(L, -1);
    int results = 0;
    if (!Allows(L, "unknown_type", type, &results)) {
      return luaL_error(L, "%s: unknown type '%s'", name != nullptr ? name : kUnnamed, type),
             nullptr;
    }
    // Taken as the message `.Name`, unless a function names the type and its kind.
    const char* full_name = type;
    bool is_enum = false;
    if (results >= 1 && lua_type(L, -results) == LUA_TSTRING) {
      full_name = lua_tostring(L, -results);
      const char* kind = results >= 2 ? lua_tostring(L, -results + 1) : nullptr;
      is_enum = kind != nullptr && std::string_view(kind) == "enum";
    }
    if (!WorkRename(c, type, full_name, is_enum)) luaL_error(L, "out of memory");
    lua_pop(L, results + 1);
  }
  if (!c->proto3_optional.empty() && !Truthy(L, "proto3_optional") &&
      !Truthy(L, "experimental_allow_proto3_optional")) {
    return luaL_error(L, "%s: proto3 disallow 'optional' label", name != nullptr ? name : kUnnamed),
           nullptr;
  }
  if (!WorkClaimTypes(c)) return luaL_error(L, "%s", c->error.c_str()), nullptr;
  return c;
}

// p:compile(text [, name]) -> FileDescriptorSet bytes; raises on an error.
int LCompile(lua_State* L) {
  CheckSelf(L);
  lua_settop(L, 3);
  Compiler* c = Compile(L);
  Record(L, c);
  if (!WorkSerialize(c, false)) return luaL_error(L, "out of memory");
  lua_pushlstring(L, c->bytes.data(), c->bytes.size());
  return 1;
}

// p:load(text [, name]) -> true, #bytes + 1: compiles and loads into "pb".
int LLoad(lua_State* L) {
  CheckSelf(L);
  lua_settop(L, 3);
  Compiler* c = Compile(L);
  Record(L, c);
  if (!WorkSerialize(c, false)) return luaL_error(L, "out of memory");
  pb::State* state = pb::State::Get(L);
  if (state == nullptr) return luaL_error(L, "out of memory");
  if (state->busy > 0) return luaL_error(L, "cannot change types during an encode or decode");
  size_t offset = 0;
  if (!WorkLoad(state, c, &offset)) {
    return luaL_error(L, "load failed at offset %d", static_cast<int>(offset) + 1);
  }
  lua_pushboolean(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(c->bytes.size()) + 1);
  return 2;
}

// p:parse(text [, name]) -> the file's FileDescriptorProto as a table.
int LParse(lua_State* L) {
  CheckSelf(L);
  lua_settop(L, 3);
  Compiler* c = Compile(L);
  Record(L, c);
  return 1;
}

// p:error(message): raises the message as an error of the file being compiled (or compiled
// last), "name: message", as the compiler's own errors read.
int LError(lua_State* L) {
  CheckSelf(L);
  const char* message = luaL_tolstring(L, 2, nullptr);
  Compiler* c = GetCompiler(L);
  if (c->current.empty()) return luaL_error(L, "%s", message);
  return luaL_error(L, "%s: %s", c->current.c_str(), message);
}

// p:resolve(file) -> a copy of the parsed file table with its type names made full names and
// their kinds set, looked up as an import of the compiler's files would be (its dependencies
// found as imports are found); raises as a compile does.
int LResolve(lua_State* L) {
  CheckSelf(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  Compiler* c = GetCompiler(L);
  ReadPaths(L, c);
  lua_getfield(L, 1, "unknown_import");
  lua_getfield(L, 1, "unknown_type");
  const Leniency lenient{lua_toboolean(L, -2) != 0, lua_toboolean(L, -1) != 0};
  lua_pop(L, 2);
  PushEncodedFile(L, 2);
  size_t size = 0;
  const char* bytes = lua_tolstring(L, -1, &size);
  if (!WorkResolve(c, bytes, size, lenient)) return luaL_error(L, "%s", c->error.c_str());
  lua_pushlstring(L, c->bytes.data(), c->bytes.size());
  PushParsed(L, lua_gettop(L));
  return 1;
}

// Replaces argument 2 (a file name) with the file's text, found as the name under each of
// `paths` ("" meaning as given), and puts the name in argument 3; raises naming every path
// tried when there is none.
void ReadSourceFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 2);
  lua_settop(L, 2);
  Compiler* c = GetCompiler(L);
  ReadPaths(L, c);
  auto* text = Box<std::string>::Push(L, "kiln.protoc.bytes");
  if (text == nullptr) luaL_error(L, "out of memory");
  bool read = false;
  bool out_of_memory = false;
  try {
    std::string ignored;
    for (size_t i = 0; !read && i < c->paths.size(); ++i) {
      read = ReadFileBytes(UnderPath(c->paths[i], name).c_str(), text, &ignored);
    }
  } catch (...) {
    out_of_memory = true;
  }
  if (out_of_memory) luaL_error(L, "out of memory");
  if (!read) RaiseNotFound(L, c, name);
  lua_pushlstring(L, text->data(), text->size());
  lua_replace(L, 3);  // the box: the text
  lua_insert(L, 2);   // (compiler, text, name)
}

int LLoadFile(lua_State* L) {
  CheckSelf(L);
  ReadSourceFile(L);
  return LLoad(L);
}
int LCompileFile(lua_State* L) {
  CheckSelf(L);
  ReadSourceFile(L);
  return LCompile(L);
}
int LParseFile(lua_State* L) {
  CheckSelf(L);
  ReadSourceFile(L);
  return LParse(L);
}

// p:addpath(dir) appends to `paths`.
int LAddPath(lua_State* L) {
  CheckSelf(L);
  luaL_checkstring(L, 2);
  if (lua_getfield(L, 1, "paths") != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, 1, "paths");
  }
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  return 0;
}

// p:reset() forgets the files compiled so far.
int LReset(lua_State* L) {
  CheckSelf(L);
  lua_newtable(L);
  lua_setfield(L, 1, "loaded");
  lua_newtable(L);
  lua_setfield(L, 1, "typemap");
  Compiler* c = GetCompiler(L);
  c->sources.clear();
  c->provided.clear();
  c->type_files.clear();
  lua_settop(L, 1);
  return 1;
}

int LNew(lua_State* L) {
  PushNewCompiler(L);
  return 1;
}

// reload(): loads descriptor.proto's types into the current "pb" state.
int LReload(lua_State* L) {
  LoadDescriptorTypes(L);
  return 0;
}

}  // namespace
}  // namespace kiln::luamod::protoc

extern "C" int luaopen_protoc(lua_State* L) {
  using namespace kiln::luamod;
  using namespace kiln::luamod::protoc;
  static const luaL_Reg kFunctions[] = {
      {"new", LNew},         {"reload", LReload},
      {"compile", LCompile}, {"compilefile", LCompileFile},
      {"load", LLoad},       {"loadfile", LLoadFile},
      {"parse", LParse},     {"parsefile", LParseFile},
      {"addpath", LAddPath}, {"reset", LReset},
      {"error", LError},     {"resolve", LResolve},
      {nullptr, nullptr},
  };
  Box<Compiler>::PushMetatable(L, kCompilerType);
  lua_pop(L, 1);
  lua_createtable(L, 0, 12);
  lua_pushvalue(L, -1);
  luaL_setfuncs(L, kFunctions, 1);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  LoadDescriptorTypes(L);
  return 1;
}
