/*
 * Forwards component calls to the owning object and its engine. The object pointer starts out
 * null, so these calls work only once the component is attached.
 */
#include "kiln/core/component.h"

#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace kiln {

Component::~Component() = default;

Transform* Component::transform() const {
  return gameObject_->transform();
}

Engine& Component::engine() const {
  return gameObject_->engine();
}

const std::string& Component::name() const {
  return gameObject_->name();
}

void Component::SetEnabled(bool on) {
  // Keeps a repeated call from refreshing. The flag changes first because Refresh compares it with
  // what was last delivered.
  if (enabled_ == on) return;
  enabled_ = on;
  engine().Refresh(this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return engine().routines().Start(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
  engine().routines().Stop(handle);
}

void Component::StopAllRoutines() {
  engine().routines().StopOwner(this);
}

}  // namespace kiln
