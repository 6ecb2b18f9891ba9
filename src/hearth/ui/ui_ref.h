#pragma once
// `UIRef` is a designer's note on a UI object (a name, a component, a description, whether to
// copy it to the clipboard); at run time it removes itself as soon as it exists (at the end of that
// frame). `UIRefRoot` holds `Objects`, the references through which scripts reach the parts of a
// window. Main thread only.

#include <string>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace hearth {

class UIRef : public kiln::Component {
 public:
  bool mUseObjName = false;
  std::string mName, mComp, mDesc;
  bool mOutputClipBoard = false;

 protected:
  void Awake() override;
};

class UIRefRoot : public kiln::Component {
 public:
  std::vector<kiln::Weak<kiln::Object>> Objects;
};

}  // namespace hearth
