/*
 * Both functions go through the current runtime's state, so a source has to be installed again for
 * each new runtime; until then keys read as themselves.
 */
#include "hearth/update/update_texts.h"

#include "hearth/runtime/runtime.h"

namespace hearth {

namespace {
struct UpdateTextsState {
  std::shared_ptr<UpdateTextSource> source;
};
}  // namespace

void InstallUpdateTexts(std::shared_ptr<UpdateTextSource> source) {
  Runtime::Current().State<UpdateTextsState>().source = std::move(source);
}

std::string UpdateText(const std::string& key) {
  const auto& source = Runtime::Current().State<UpdateTextsState>().source;
  return source ? source->Text(key) : key;
}

}  // namespace hearth
