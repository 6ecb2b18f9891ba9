#include "hearth/diag/platform_services.h"

#include "hearth/runtime/runtime.h"

namespace hearth {

PlatformServices& Platform() {
  return Runtime::Current().State<PlatformServices>();
}

}  // namespace hearth
