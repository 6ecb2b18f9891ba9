#pragma once
// The find-or-create rule of the persistent manager object "GameManager", shared by the
// application facade and the script host so both always reach the same object. Main thread
// only.

#include <string_view>

namespace kiln {
class Engine;
class GameObject;
}  // namespace kiln

namespace hearth {

inline constexpr std::string_view kManagerObjectName = "GameManager";

// The first object named `name` among all loaded ones, inactive included, that is not being
// destroyed (left as it is: a scene's own object is not marked to survive scene loads); else
// a new empty one that survives scene loads.
kiln::GameObject* FindOrCreateManagerObject(kiln::Engine& engine,
                                            std::string_view name = kManagerObjectName);

}  // namespace hearth
