#pragma once
// The update controller's side of the deferred update: starting the deferred updater after
// the hand-over to the game, recording the "updateStep" value as the deferred and selectable
// lists empty, and telling the scripts when the deferred list is done
// ("GAME_LaterUpdate_Complete") or how far it got ("GAME_LaterUpdate_Progress"). The
// controller's pieces it needs (the version file, the main downloader, the script
// notification) come through LaterUpdateFlowHost. The flow must outlive the deferred run it
// starts (the updater calls back into it when the list is done). Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hearth::resfw {

using NotifyValue = std::variant<std::int64_t, double, std::string>;

struct LaterUpdateFlowHost {
  // Sets one entry of the update path's "version".
  std::function<void(std::string_view verType, std::int32_t version)> updateVersionFile{};
  // Clears the main downloader's queue.
  std::function<void()> clearDownloader{};
  // A script notification: its name, then its values (the script host's DispatchNotify).
  std::function<void(const std::string& name, const std::vector<NotifyValue>& values)> notify{};
};

class LaterUpdateFlow {
 public:
  static constexpr std::string_view kComplete = "GAME_LaterUpdate_Complete";
  static constexpr std::string_view kProgress = "GAME_LaterUpdate_Progress";

  explicit LaterUpdateFlow(LaterUpdateFlowHost host) : host_(std::move(host)) {}

  // Only with version checking on and the virtual disk off; `updateType` is not used.
  void StartLaterUpdateDownload(std::int32_t updateType, const std::string& fileName);
  void CheckUpdateStep();
  void OnCompleteLaterUpdate();
  // The deferred updater started by StartLaterUpdateDownload calls it after each file.
  void OnLaterUpdate(std::int64_t position, std::int64_t size, float speed);

 private:
  void Notify(std::string_view name, std::vector<NotifyValue> values);

  LaterUpdateFlowHost host_;
};

}  // namespace hearth::resfw
