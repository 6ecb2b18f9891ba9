/*
 * Decides whether a deferred run is needed, starts it with callbacks into this object, and passes
 * its progress and end on to the scripts. With nothing left to fetch it goes straight to
 * completion, so the scripts get the same notification either way.
 */
#include "hearth/update/later_update_manager_flow.h"

#include <algorithm>

#include "hearth/config/env_config.h"
#include "hearth/update/later_update_manager.h"
#include "hearth/update/versions.h"

namespace hearth::resfw {

void LaterUpdateFlow::StartLaterUpdateDownload(std::int32_t /*updateType*/,
                                               const std::string& fileName) {
  auto env = EnvConfig::Instance();
  if (!env || !env->checkVersion || env->enableVFS) return;
  CheckUpdateStep();
  auto& s = Versions::state();
  if (!fileName.empty()) {
    if (s.later.IsSelectDone(fileName)) return;
  }
  if (s.later.laterUpdateFileList.empty()) {
    OnCompleteLaterUpdate();
    return;
  }
  LaterUpdateManager::Instance().Init(
      [this] { OnCompleteLaterUpdate(); },
      [this](std::int64_t position, std::int64_t size, float speed) {
        OnLaterUpdate(position, size, speed);
      });
}

void LaterUpdateFlow::CheckUpdateStep() {
  auto& s = Versions::state();
  if (!host_.updateVersionFile) return;
  if (s.later.laterUpdateFileList.empty()) host_.updateVersionFile("updateStep", 2);
  // An empty select list counts as all done. When both conditions hold, 2 is written first and 3
  // last, so 3 is the value that stays.
  if (s.later.AllSelectsDone()) host_.updateVersionFile("updateStep", 3);
}

void LaterUpdateFlow::OnCompleteLaterUpdate() {
  // Must precede the clearing below: the check sees the list as the run left it, so files still
  // listed keep 2 from being written.
  CheckUpdateStep();
  if (host_.clearDownloader) host_.clearDownloader();
  Versions::state().later.laterUpdateFileList.clear();
  Versions::CheckAddDownloadedList(true);
  Notify(kComplete, {});
}

void LaterUpdateFlow::OnLaterUpdate(std::int64_t position, std::int64_t size, float speed) {
  // NotifyValue has no float alternative, hence the widening.
  Notify(kProgress, {position, size, static_cast<double>(speed)});
}

void LaterUpdateFlow::Notify(std::string_view name, std::vector<NotifyValue> values) {
  if (host_.notify) host_.notify(std::string(name), values);
}

}  // namespace hearth::resfw
