/*
 * Pairs a Retain with each weak entry Require adds and a Release with each entry that Dequire or
 * IsUnused removes, so expired owners stop counting once IsUnused is called.
 */
#include "hearth/assets/reference.h"

#include <algorithm>

namespace hearth::resfw {

bool Reference::IsUnused() {
  if (_requires) {
    // Advances only when nothing is erased, since erasing moves the next entry into slot i.
    for (size_t i = 0; i < _requires->size();) {
      if ((*_requires)[i].expired()) {
        _requires->erase(_requires->begin() + static_cast<std::ptrdiff_t>(i));
        Release();
      } else {
        ++i;
      }
    }
    if (_requires->empty()) _requires.reset();
  }
  return refCount < 1;
}

void Reference::Require(kiln::Object* obj) {
  if (!_requires) _requires.emplace();
  _requires->emplace_back(obj);
  Retain();
}

void Reference::Dequire(kiln::Object* obj) {
  if (!_requires) return;
  auto it = std::find(_requires->begin(), _requires->end(), kiln::Weak<kiln::Object>(obj));
  if (it == _requires->end()) return;
  _requires->erase(it);
  Release();
}

}  // namespace hearth::resfw
