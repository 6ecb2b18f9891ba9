#pragma once
// Gives the scripts the engine's three periodic ticks: the globals "Update"(deltaTime,
// unscaledDeltaTime), "LateUpdate"() and "FixedUpdate"(fixedDeltaTime), bound once when the
// component first runs (a global defined later is not picked up). Each call is guarded: a
// script error is logged ("luaUpdate err : " + message + "\n" + traceback, and likewise for
// the other two) and the next tick calls again. Main thread only.

#include <optional>

#include "kiln/core/component.h"
#include "kiln/lua/function.h"

namespace hearth {

class LuaUpdater : public kiln::Component {
 public:
  // Empties the three bindings; the component stays and calls nothing.
  void OnDispose();

  [[nodiscard]] bool hasUpdate() const { return luaUpdate.has_value(); }
  [[nodiscard]] bool hasLateUpdate() const { return luaLateUpdate.has_value(); }
  [[nodiscard]] bool hasFixedUpdate() const { return luaFixedUpdate.has_value(); }

 protected:
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnDestroy() override { OnDispose(); }

 private:
  std::optional<kiln::lua::Function<void(float, float)>> luaUpdate;
  std::optional<kiln::lua::Function<void()>> luaLateUpdate;
  std::optional<kiln::lua::Function<void(float)>> luaFixedUpdate;
};

}  // namespace hearth
