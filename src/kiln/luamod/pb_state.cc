#include "kiln/luamod/pb_state.h"

#include <map>

#include "kiln/luamod/lua_box.h"

namespace kiln::luamod::pb {
namespace {

namespace gpb = google::protobuf;

// A name, not an address, keys the state in the registry: pb.so and protoc.so each hold their
// own copy of this code and must find the same state.
constexpr const char* kStateKey = "kiln.pb.current";

class FirstError : public gpb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const gpb::Message*,
                ErrorLocation, const std::string& message) override {
    if (text.empty()) text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
  }
  std::string text;
};

std::string Normalize(const char* name, size_t size) {
  if (size > 0 && name[0] == '.') return std::string(name + 1, size - 1);
  return std::string(name, size);
}

// Removes the type `relative` ("Outer.Inner" or "Top") from the given message/enum lists.
bool RemoveType(gpb::RepeatedPtrField<gpb::DescriptorProto>* messages,
                gpb::RepeatedPtrField<gpb::EnumDescriptorProto>* enums,
                const std::string& relative) {
  const size_t dot = relative.find('.');
  const std::string head = relative.substr(0, dot);
  for (int i = 0; i < messages->size(); ++i) {
    gpb::DescriptorProto* message = messages->Mutable(i);
    if (message->name() != head) continue;
    if (dot == std::string::npos) {
      messages->DeleteSubrange(i, 1);
      return true;
    }
    return RemoveType(message->mutable_nested_type(), message->mutable_enum_type(),
                      relative.substr(dot + 1));
  }
  if (dot != std::string::npos) return false;
  for (int i = 0; i < enums->size(); ++i) {
    if (enums->Get(i).name() == head) {
      enums->DeleteSubrange(i, 1);
      return true;
    }
  }
  return false;
}

}  // namespace

State::State() : schema_(std::make_shared<Schema>()) {}

State* State::Get(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
  State* state = Box<State>::Get(L, -1, "kiln.pb.state");
  lua_pop(L, 1);
  if (state != nullptr) return state;
  state = Box<State>::Push(L, "kiln.pb.state");
  if (state == nullptr) {
    lua_pop(L, 1);
    return nullptr;
  }
  lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
  return state;
}

bool State::Rebuild(std::vector<gpb::FileDescriptorProto> files) {
  // Dependencies first, whatever order the files were loaded in.
  std::map<std::string, size_t> by_name;
  for (size_t i = 0; i < files.size(); ++i) by_name[files[i].name()] = i;
  std::vector<int> mark(files.size(), 0);  // 0 new, 1 visiting, 2 done
  std::vector<size_t> order;
  std::vector<std::pair<size_t, int>> stack;
  for (size_t root = 0; root < files.size(); ++root) {
    if (mark[root] != 0) continue;
    stack.push_back({root, 0});
    mark[root] = 1;
    while (!stack.empty()) {
      auto& [index, next] = stack.back();
      const gpb::FileDescriptorProto& file = files[index];
      if (next < file.dependency_size()) {
        auto found = by_name.find(file.dependency(next++));
        if (found != by_name.end() && mark[found->second] == 0) {
          mark[found->second] = 1;
          stack.push_back({found->second, 0});
        }
        continue;
      }
      mark[index] = 2;
      order.push_back(index);
      stack.pop_back();
    }
  }

  auto schema = std::make_shared<Schema>();
  FirstError errors;
  for (size_t index : order) {
    if (schema->pool.BuildFileCollectingErrors(files[index], &errors) == nullptr) {
      error_ = errors.text.empty() ? files[index].name() + ": cannot build file" : errors.text;
      return false;
    }
  }
  files_ = std::move(files);
  schema_ = std::move(schema);
  return true;
}

bool State::Load(const char* bytes, size_t size) {
  try {
    return LoadSet(bytes, size);
  } catch (...) {
    error_ = "out of memory";
    return false;
  }
}

bool State::LoadSet(const char* bytes, size_t size) {
  gpb::FileDescriptorSet set;
  if (size > static_cast<size_t>(INT32_MAX) || !set.ParseFromArray(bytes, static_cast<int>(size))) {
    error_ = "malformed FileDescriptorSet";
    return false;
  }
  std::vector<gpb::FileDescriptorProto> files = files_;
  for (gpb::FileDescriptorProto& file : *set.mutable_file()) {
    bool replaced = false;
    for (gpb::FileDescriptorProto& old : files) {
      if (old.name() == file.name()) {
        old = std::move(file);
        replaced = true;
        break;
      }
    }
    if (!replaced) files.push_back(std::move(file));
  }
  return Rebuild(std::move(files));
}

void State::ClearAll() {
  files_.clear();
  schema_ = std::make_shared<Schema>();
}

bool State::ClearType(const std::string& name) {
  try {
    return RemoveAndRebuild(name);
  } catch (...) {
    error_ = "out of memory";
    return false;
  }
}

bool State::RemoveAndRebuild(const std::string& name) {
  const std::string full = Normalize(name.data(), name.size());
  std::vector<gpb::FileDescriptorProto> files = files_;
  for (gpb::FileDescriptorProto& file : files) {
    const std::string& package = file.package();
    std::string relative;
    if (package.empty()) {
      relative = full;
    } else if (full.size() > package.size() && full.compare(0, package.size(), package) == 0 &&
               full[package.size()] == '.') {
      relative = full.substr(package.size() + 1);
    } else {
      continue;
    }
    if (RemoveType(file.mutable_message_type(), file.mutable_enum_type(), relative)) {
      return Rebuild(std::move(files));
    }
  }
  error_ = "unknown type '" + name + "'";
  return false;
}

const gpb::Descriptor* State::FindMessage(const char* name, size_t size) const {
  return schema_->pool.FindMessageTypeByName(Normalize(name, size));
}

const gpb::EnumDescriptor* State::FindEnum(const char* name, size_t size) const {
  return schema_->pool.FindEnumTypeByName(Normalize(name, size));
}

}  // namespace kiln::luamod::pb
