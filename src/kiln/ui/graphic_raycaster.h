#pragma once
// The ray cast of the UI: every graphic under a screen point (pixels from the lower-left
// corner) that takes ray casts, topmost first — the reverse of the drawing order: canvases
// that sort on their own by render order (camera canvases below overlays; ties in hierarchy
// order), inside one canvas later graphics over earlier ones, children over their parents.
// A graphic is hit when it is enabled on an active object, `raycastTarget` is on, its
// rectangle contains the point (through its canvas's camera), and every active
// ICanvasRaycastFilter on its object and its ancestors, up to the canvas that sorts on its
// own, lets the point through (RectMask2D is one). One pass over the objects per query that
// skips the subtrees under an overlay whose remembered screen box (RectTransform::
// raycastBounds, kept while the subtree's change stamp, world matrix and parent size stay the
// same) misses the point; the answer is the same as without them. Main thread only.

#include <vector>

#include "kiln/core/math.h"
#include "kiln/ui/event_data.h"

namespace kiln {

class Engine;

namespace graphic_raycaster {

// Replaces the content of `results`.
void RaycastAll(Engine& engine, Vector2 screen, std::vector<RaycastResult>& results);

}  // namespace graphic_raycaster
}  // namespace kiln
