#pragma once
// Copies a UI object tree (what a drop-down makes its list and its items from): every object
// with its name, layer, tag, active state and rectangle layout, and the engine's UI
// components on it — Image, RawImage, Text, Button, Toggle, ToggleGroup, Mask, RectMask2D,
// ScrollRect and Canvas — with their settings. References between components inside the tree
// (a toggle's graphic and group, a scroll rect's content and viewport) point into the copy;
// references out of it stay as they are. Components of other types are not copied, and a
// button's or toggle's listeners stay with the original. Main thread only.

namespace kiln {

class Engine;
class GameObject;
class Transform;

// The copy, under `parent` (null: a root), built under the engine's lifecycle hold so that
// every component is complete before its first callback.
GameObject* CloneUiTree(Engine& engine, const GameObject& source, Transform* parent);

}  // namespace kiln
