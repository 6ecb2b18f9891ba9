#pragma once
// A vertical two-colour gradient over the text on its object: each vertex's colour is
// multiplied by `bottomColor` at the lowest vertex of the stream, `topColor` at the highest,
// and their blend in between, so the whole text shades from top to bottom. Main thread only.

#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/ui/mesh_modifier.h"

namespace hearth {

class FontGradient : public kiln::Component, public kiln::IMeshModifier {
 public:
  kiln::Color topColor = kiln::Color::white();
  kiln::Color bottomColor = kiln::Color::black();

  void ModifyMesh(std::vector<kiln::UIVertex>& stream) override;
};

}  // namespace hearth
