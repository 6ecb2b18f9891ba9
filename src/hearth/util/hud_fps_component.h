#pragma once
// The stand-alone frame-rate monitor as a scene component: half-second intervals, averaging
// on, its label drawn in every GUI pass. Main thread only.

#include "hearth/util/fps.h"
#include "kiln/core/component.h"

namespace hearth {

class HUDFPSComponent : public kiln::Component {
 public:
  const HUDFPS& monitor() const { return monitor_; }

 protected:
  void Start() override;
  void Update() override;
  void OnGUI() override;

 private:
  HUDFPS monitor_;
};

}  // namespace hearth
