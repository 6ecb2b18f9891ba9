#pragma once
// Watches the platform's internet reachability and tells its listener when it changes. The
// value is sampled every `sampleTime` seconds of scene time, so a flapping network costs at
// most one notification per sample. Main thread only.

#include "kiln/core/application.h"
#include "kiln/core/component.h"

namespace hearth::resfw {

class INetworkMonitorListener {
 public:
  virtual ~INetworkMonitorListener() = default;
  virtual void OnReachablityChanged(kiln::NetworkReachability reachability) = 0;
};

class NetworkMonitor : public kiln::Component {
 public:
  INetworkMonitorListener* listener = nullptr;
  float sampleTime = 0.5f;

  // Samples again from now on.
  void Restart();
  void Stop();

  [[nodiscard]] kiln::NetworkReachability reachability() const { return _reachability; }
  [[nodiscard]] bool started() const { return _started; }

 protected:
  void Start() override;
  void Update() override;

 private:
  [[nodiscard]] double Now() const;
  [[nodiscard]] kiln::NetworkReachability Read() const;

  kiln::NetworkReachability _reachability = kiln::NetworkReachability::NotReachable;
  double _time = 0;
  bool _started = false;
};

}  // namespace hearth::resfw
