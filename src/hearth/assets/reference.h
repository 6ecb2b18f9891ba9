#pragma once
// Reference counting of load requests. A holder adds one reference and gives it back exactly
// once; an engine object can hold one reference for its lifetime (Require), given back when
// the object is destroyed and the request is next asked whether it is unused. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "kiln/core/weak.h"

namespace hearth::resfw {

class Reference {
 public:
  virtual ~Reference() = default;

  std::int32_t refCount = 0;

  virtual void Retain() { ++refCount; }
  virtual void Release() { --refCount; }

  // Gives back the references of destroyed holders, then: refCount < 1.
  [[nodiscard]] bool IsUnused();
  void Require(kiln::Object* obj);
  void Dequire(kiln::Object* obj);
  [[nodiscard]] bool checkRequires() const { return _requires.has_value(); }

 private:
  std::optional<std::vector<kiln::Weak<kiln::Object>>> _requires;
};

}  // namespace hearth::resfw
