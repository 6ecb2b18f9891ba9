/*
 * Start takes a baseline reading without notifying; Update compares later readings with it, at
 * least sampleTime apart, and reports differences.
 */
#include "hearth/update/network_monitor.h"

#include "kiln/core/engine.h"

namespace hearth::resfw {

double NetworkMonitor::Now() const {
  return engine().time().timeSinceLevelLoad();
}

kiln::NetworkReachability NetworkMonitor::Read() const {
  return engine().application().internetReachability();
}

void NetworkMonitor::Start() {
  _reachability = Read();
  _time = Now();
  _started = true;
}

void NetworkMonitor::Update() {
  if (!_started) return;
  const double now = Now();
  if (now - _time < sampleTime) return;
  const auto value = Read();
  if (value != _reachability) {
    // Stored before the call, so a listener that asks reachability() already gets the new value.
    _reachability = value;
    if (listener) listener->OnReachablityChanged(value);
  }
  _time = now;
}

// Keeps the last reading, so a change during the stop is reported at the next sample.
void NetworkMonitor::Restart() {
  _time = Now();
  _started = true;
}

void NetworkMonitor::Stop() {
  _started = false;
}

}  // namespace hearth::resfw
