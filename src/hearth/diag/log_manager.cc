#include "hearth/diag/log_manager.h"

#include "hearth/diag/float_text.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {

LogManager& LogManager::getInstance() {
  return Runtime::Current().State<LogManager>();
}

void LogManager::showLog(const std::string& str) {
  kiln::Engine* engine = Runtime::Current().engine();
  const double realtime = engine ? engine->time().realtimeSinceStartup() : 0.0;
  list.push_back(str + " Time: " + FloatText(static_cast<float>(realtime)));
  while (list.size() > kMaxLines) list.pop_front();
}

}  // namespace hearth
