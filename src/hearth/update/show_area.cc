/*
 * Finds the show area by its scene path on each call and hangs the UI tree there.
 */
#include "hearth/update/show_area.h"

#include "kiln/core/engine.h"

namespace hearth {

bool PlaceUnderShowArea(kiln::Engine& engine, kiln::GameObject* ui) {
  kiln::GameObject* area = engine.Find(kShowAreaPath);
  // A null `ui` also answers false, even when the area exists.
  if (!area || !ui) return false;
  ui->transform()->SetParent(area->transform(), false);
  return true;
}

}  // namespace hearth
