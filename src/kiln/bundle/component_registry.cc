/*
 * Converts parsed JSON values into C++ field types and looks up registered component types. Each
 * ReadField overload checks the value's kind and writes out only when the value is accepted, so a
 * rejected one leaves the field as it was.
 */
#include "kiln/bundle/component_registry.h"

#include <cmath>
#include <limits>

namespace kiln {
namespace {

// Some elements may be written before a failure, which is why callers pass a local array.
bool Numbers(const FieldValue& v, float* out, size_t count) {
  if (v.kind != FieldValue::Kind::Array || v.items.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (v.items[i].kind != FieldValue::Kind::Number) return false;
    out[i] = static_cast<float>(v.items[i].number);
  }
  return true;
}

}  // namespace

// The first match wins when a name is repeated. The pointer refers into members and lasts only
// while that vector is unchanged.
const FieldValue* FieldValue::Member(std::string_view name) const {
  for (auto& [k, v] : members)
    if (k == name) return &v;
  return nullptr;
}

bool ReadField(const FieldValue& v, bool& out) {
  if (v.kind != FieldValue::Kind::Bool) return false;
  out = v.boolean;
  return true;
}

bool ReadField(const FieldValue& v, int& out) {
  // A whole number such as 3.0 passes, while 1.5 and NaN fail the trunc test. The range test must
  // precede the cast, which is undefined for values outside int.
  if (v.kind != FieldValue::Kind::Number || std::trunc(v.number) != v.number ||
      v.number < std::numeric_limits<int>::min() || v.number > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(v.number);
  return true;
}

bool ReadField(const FieldValue& v, float& out) {
  if (v.kind != FieldValue::Kind::Number) return false;
  out = static_cast<float>(v.number);
  return true;
}

bool ReadField(const FieldValue& v, double& out) {
  if (v.kind != FieldValue::Kind::Number) return false;
  out = v.number;
  return true;
}

bool ReadField(const FieldValue& v, std::string& out) {
  if (v.kind != FieldValue::Kind::String) return false;
  out = v.text;
  return true;
}

bool ReadField(const FieldValue& v, Vector2& out) {
  float f[2];
  if (!Numbers(v, f, 2)) return false;
  out = {f[0], f[1]};
  return true;
}

bool ReadField(const FieldValue& v, Vector3& out) {
  float f[3];
  if (!Numbers(v, f, 3)) return false;
  out = {f[0], f[1], f[2]};
  return true;
}

bool ReadField(const FieldValue& v, Vector4& out) {
  float f[4];
  if (!Numbers(v, f, 4)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}

bool ReadField(const FieldValue& v, Color& out) {
  float f[4];
  if (!Numbers(v, f, 4)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}

// The map's transparent comparison takes the string_view without building a string. The pointer
// stays valid when other types are registered, because map nodes do not move.
const ComponentRegistry::Type* ComponentRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

}  // namespace kiln
