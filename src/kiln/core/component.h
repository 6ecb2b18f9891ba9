#pragma once
// The base of every behaviour attached to a GameObject. Override the callbacks you need;
// the engine calls them in this order over a component's life:
//   Awake        once, when it is added to an active object (or when the object first
//                becomes active in the hierarchy)
//   OnEnable     each time it becomes enabled and its object active in the hierarchy
//   Start        once, in the first frame's start step after it is enabled; always before
//                its first FixedUpdate, Update, LateUpdate or OnGUI
//   FixedUpdate  per physics step; Update and LateUpdate per frame; OnGUI in the GUI pass
//   OnDisable    each time it stops being enabled-and-active (also before destruction)
//   OnDestroy    once, when its destruction takes effect (only if Awake ran)
// Components are created by GameObject::AddComponent<T>() and owned by their object; an
// exception escaping a callback is logged and the frame goes on. Main thread only.

#include <string>
#include <vector>

#include "kiln/core/routine.h"
#include "kiln/core/weak.h"

namespace kiln {

class Engine;
class GameObject;
class Transform;

class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  Engine& engine() const;
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const;
  // Destroy() was called and takes effect at the end of the frame.
  bool isDestroying() const { return destroying_; }

  // Shortcuts to the object's component queries (defined in game_object.h).
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;

  // Starts a routine owned by this component. Fails (empty handle, warning logged) when the
  // object is not active in the hierarchy.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

 protected:
  Component() = default;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class GameObject;
  friend class Engine;
  friend class Transform;

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableDelivered_ = false;  // OnEnable ran and OnDisable has not since
  bool started_ = false;
  bool destroying_ = false;
  bool destroyed_ = false;    // OnDestroy ran
  bool isTransform_ = false;  // transforms get no Start or per-frame callbacks
};

}  // namespace kiln
