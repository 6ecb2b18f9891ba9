/*
 * Keeps the text lookup in the current runtime's state and reads it on each call, so both
 * functions need a current runtime.
 */
#include "hearth/update/update_texts.h"

#include "hearth/runtime/runtime.h"

namespace hearth {

namespace {
struct UpdateTextsState {
  TextLookup lookup;
};
}  // namespace

void SetUpdateTextLookup(TextLookup lookup) {
  Runtime::Current().State<UpdateTextsState>().lookup = std::move(lookup);
}

std::string UpdateText(const std::string& key) {
  auto& lookup = Runtime::Current().State<UpdateTextsState>().lookup;
  return lookup ? lookup(key) : key;
}

}  // namespace hearth
