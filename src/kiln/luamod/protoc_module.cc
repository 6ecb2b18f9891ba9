// The "protoc" Lua module: compiles .proto text with libprotoc's parser so that a game needs no
// protoc at run time. protoc.new() returns a compiler that remembers every text it was given by
// file name, so later texts can import earlier ones.

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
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

struct Compiler {
  std::map<std::string, std::string> sources;
  std::vector<std::string> paths;  // copied from the script's `paths` before each compile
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
        if (ReadFileBytes((dir.empty() ? filename : dir + "/" + filename).c_str(), &bytes,
                          &error)) {
          found = c_->sources.emplace(filename, std::move(bytes)).first;
          break;
        }
      }
    }
    if (found == c_->sources.end()) return nullptr;
    return new gpb::io::ArrayInputStream(found->second.data(),
                                         static_cast<int>(found->second.size()));
  }
  std::string GetLastErrorMessage() override { return "file not loaded"; }

 private:
  Compiler* c_;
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
  std::string text;
};

// Unnamed texts get a name from their content, so two different ones never replace each other.
std::string DefaultName(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "input-%016" PRIx64 ".proto", hash);
  return name;
}

void AddWithImports(const gpb::FileDescriptor* file, std::set<std::string>* done,
                    gpb::FileDescriptorSet* set) {
  if (!done->insert(file->name()).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) AddWithImports(file->dependency(i), done, set);
  file->CopyTo(set->add_file());
}

// Compiles into c->bytes (a FileDescriptorSet with the file and everything it imports).
bool WorkCompile(Compiler* c, const char* text, size_t size, const char* name, size_t name_size) {
  try {
    std::string source(text, size);
    const std::string file_name =
        name != nullptr ? std::string(name, name_size) : DefaultName(source);
    std::optional<std::string> previous;
    if (auto found = c->sources.find(file_name); found != c->sources.end()) {
      previous = std::move(found->second);
    }
    c->sources[file_name] = std::move(source);
    SourceTree tree(c);
    FirstError errors;
    gpb::compiler::Importer importer(&tree, &errors);
    const gpb::FileDescriptor* file = importer.Import(file_name);
    if (file == nullptr) {
      c->error = errors.text.empty() ? file_name + ": cannot compile" : errors.text;
      if (previous) {
        c->sources[file_name] = std::move(*previous);
      } else {
        c->sources.erase(file_name);
      }
      return false;
    }
    gpb::FileDescriptorSet set;
    std::set<std::string> done;
    AddWithImports(file, &done, &set);
    c->bytes.clear();
    return set.SerializeToString(&c->bytes) || (c->error = "cannot serialize", false);
  } catch (...) {
    c->error = "out of memory";
    return false;
  }
}

bool WorkLoad(pb::State* state, Compiler* c) {
  try {
    if (state->Load(c->bytes.data(), c->bytes.size())) return true;
    c->error = state->error();
  } catch (...) {
    c->error = "out of memory";
  }
  return false;
}

Compiler* CheckCompiler(lua_State* L) {
  Compiler* c = Box<Compiler>::Get(L, 1, kCompilerType);
  if (c == nullptr) luaL_typeerror(L, 1, "protoc compiler");
  return c;
}

// Copies the compiler's `paths` table (strings; "." when it is empty) into c->paths.
void ReadPaths(lua_State* L, Compiler* c) {
  lua_getiuservalue(L, 1, 1);
  lua_getfield(L, -1, "paths");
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
    if (c->paths.empty()) c->paths.emplace_back(".");
  } catch (...) {
    ok = false;
  }
  lua_pop(L, 2);
  if (!ok) luaL_error(L, "out of memory");
}

bool Compile(lua_State* L, Compiler* c) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 2, &size);
  size_t name_size = 0;
  const char* name = luaL_optlstring(L, 3, nullptr, &name_size);
  ReadPaths(L, c);
  return WorkCompile(c, text, size, name, name_size);
}

int PushError(lua_State* L, Compiler* c, bool boolean_failure) {
  if (boolean_failure) {
    lua_pushboolean(L, 0);
  } else {
    lua_pushnil(L);
  }
  lua_pushlstring(L, c->error.data(), c->error.size());
  return 2;
}

// p:compile(text [, name]) -> FileDescriptorSet bytes, or nil and a message.
int LCompile(lua_State* L) {
  Compiler* c = CheckCompiler(L);
  if (!Compile(L, c)) return PushError(L, c, false);
  lua_pushlstring(L, c->bytes.data(), c->bytes.size());
  return 1;
}

// p:load(text [, name]) -> true, or false and a message: compiles and loads into "pb".
int LLoad(lua_State* L) {
  Compiler* c = CheckCompiler(L);
  if (!Compile(L, c)) return PushError(L, c, true);
  pb::State* state = pb::State::Get(L);
  if (state == nullptr) return luaL_error(L, "out of memory");
  if (!WorkLoad(state, c)) return PushError(L, c, true);
  lua_pushboolean(L, 1);
  return 1;
}

// p:loadfile(path) -> as load: the file is read as given, or else under the search paths.
int LLoadFile(lua_State* L) {
  Compiler* c = CheckCompiler(L);
  const char* path = luaL_checkstring(L, 2);
  lua_settop(L, 2);
  ReadPaths(L, c);
  struct Text {
    std::string bytes;
    std::string error;
  };
  auto* t = Box<Text>::Push(L, "kiln.protoc.text");
  if (t == nullptr) return luaL_error(L, "out of memory");
  bool read = false;
  try {
    read = ReadFileBytes(path, &t->bytes, &t->error);
    std::string ignored;  // the failure reported is the one for the name as given
    for (size_t i = 0; !read && IsSafeImport(path) && i < c->paths.size(); ++i) {
      read = ReadFileBytes((c->paths[i] + "/" + path).c_str(), &t->bytes, &ignored);
    }
  } catch (...) {
    t->error = "out of memory";
  }
  if (!read) {
    lua_pushboolean(L, 0);
    lua_pushlstring(L, t->error.data(), t->error.size());
    Box<Text>::Dispose(L, 3);
    return 2;
  }
  lua_pushlstring(L, t->bytes.data(), t->bytes.size());
  Box<Text>::Dispose(L, 3);
  lua_replace(L, 3);
  lua_settop(L, 3);
  lua_insert(L, 2);  // (compiler, text, path)
  return LLoad(L);
}

// Fields other than the methods (`paths` and whatever a script adds) live in the user value.
int LIndex(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "methods");
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) return 1;
  lua_getiuservalue(L, 1, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int LNewIndex(lua_State* L) {
  lua_getiuservalue(L, 1, 1);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, -3);
  return 0;
}

int LNew(lua_State* L) {
  if (Box<Compiler>::PushWithValues(L, kCompilerType, 1) == nullptr) {
    return luaL_error(L, "out of memory");
  }
  lua_createtable(L, 0, 1);
  lua_newtable(L);
  lua_setfield(L, -2, "paths");
  lua_setiuservalue(L, -2, 1);
  return 1;
}

}  // namespace
}  // namespace kiln::luamod::protoc

extern "C" int luaopen_protoc(lua_State* L) {
  using namespace kiln::luamod;
  using namespace kiln::luamod::protoc;
  static const luaL_Reg kMethods[] = {
      {"compile", LCompile},
      {"load", LLoad},
      {"loadfile", LLoadFile},
      {nullptr, nullptr},
  };
  Box<Compiler>::PushMetatable(L, kCompilerType);
  luaL_newlib(L, kMethods);
  lua_setfield(L, -2, "methods");
  lua_pushcfunction(L, LIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, LNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, LNew);
  lua_setfield(L, -2, "new");
  return 1;
}
