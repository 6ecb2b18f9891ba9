#pragma once
// The broadcast that the localized texts have changed (Localization::SetLanguage invokes
// OnLocalize after replacing the table; text components listen to it), and the styling of a
// plain UI text. The event is class-level state of the current hearth::Runtime. Main thread
// only.

#include <string_view>

#include "kiln/core/event.h"

namespace kiln {
class Text;
}

namespace hearth {

class LocalizationManager {
 public:
  static constexpr std::string_view kUILayerName = "UI";

  [[nodiscard]] static kiln::Event<>& OnLocalize();
  // Dark grey (50/255), 160 × 30, on the layer "UI".
  static void InitValue(kiln::Text& txt);
};

}  // namespace hearth
