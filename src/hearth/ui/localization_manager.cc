/*
 * Keeps the text-change event in the current runtime's state, so each runtime has its own
 * listeners, and gives a UI text fixed default styling.
 */
#include "hearth/ui/localization_manager.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text.h"

namespace hearth {
namespace {
struct LocalizationManagerState {
  kiln::Event<> onLocalize;
};
}  // namespace

kiln::Event<>& LocalizationManager::OnLocalize() {
  return Runtime::Current().State<LocalizationManagerState>().onLocalize;
}

void LocalizationManager::InitValue(kiln::Text& txt) {
  constexpr float kGrey = 50.0f / 255.0f;
  txt.SetColor({kGrey, kGrey, kGrey, 1});
  if (auto* rt = txt.rectTransform()) rt->SetSizeDelta({160, 30});
  // A negative number means the engine does not know the layer name; the object then keeps its
  // layer.
  const int layer = txt.gameObject()->engine().layers().NameToLayer(kUILayerName);
  if (layer >= 0) txt.gameObject()->SetLayer(layer);
}

}  // namespace hearth
