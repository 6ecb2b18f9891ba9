#pragma once
// The scene object that update UI is placed under, and placing a UI tree there. Main thread
// only.

#include <string_view>

namespace kiln {
class Engine;
class GameObject;
}  // namespace kiln

namespace hearth {

inline constexpr std::string_view kShowAreaPath = "UIRoot/RootCanvas/ShowArea";

// Re-parents `ui` under the show area keeping its local layout; without a show area in the
// scene it stays where it is. Answers whether the show area was found.
bool PlaceUnderShowArea(kiln::Engine& engine, kiln::GameObject* ui);

}  // namespace hearth
