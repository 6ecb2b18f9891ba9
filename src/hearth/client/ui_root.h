#pragma once
// The scene's UI root that update UI is placed under: "UIRoot" with the root canvas
// "RootCanvas" (screen-space overlay) and the stretched "ShowArea" inside it. Kept across
// scene loads, like the scene object it stands for. Main thread only.

namespace kiln {
class Engine;
class GameObject;
}  // namespace kiln

namespace hearth {

// Makes the root unless the scene already has "UIRoot/RootCanvas/ShowArea"; answers "UIRoot".
kiln::GameObject* EnsureUiRoot(kiln::Engine& engine);

}  // namespace hearth
