#include "hearth/ui/blur_img.h"

#include "hearth/runtime/runtime.h"

namespace hearth {

namespace {
struct BlurState {
  bool canShot = false;
};
}  // namespace

bool& BlurImg::canShot() {
  return Runtime::Current().State<BlurState>().canShot;
}

void BlurImg::ShowBlur(bool isShow, bool /*isReset*/) {
  canShot() = isShow;
}

}  // namespace hearth
