#pragma once
// The registry of the client's long-lived managers: every manager is a component of the one
// persistent object "GameManager", found or created on first use. StartUp is the hand-over of
// the boot and of the update controller: it decides which managers run. The SDK bridge sits
// below this layer and is added directly; the update controller, the network pump and the
// script host are registered here as factories, so this registry does not depend on them.
// One facade per runtime (`Instance`). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "hearth/boot/script_host.h"
#include "kiln/core/engine.h"

namespace hearth {

// How the facade finds and adds a manager whose type it does not know.
struct ManagerFactory {
  std::function<kiln::Component*(kiln::GameObject&)> find;
  std::function<kiln::Component*(kiln::GameObject&)> add;

  template <class T>
  static ManagerFactory Of() {
    return {[](kiln::GameObject& g) -> kiln::Component* { return g.GetComponent<T>(); },
            [](kiln::GameObject& g) -> kiln::Component* { return g.AddComponent<T>(); }};
  }
  explicit operator bool() const { return find && add; }
};

class AppFacade {
 public:
  static AppFacade& Instance();

  // The persistent manager object: an existing object named "GameManager" (left as it is),
  // else a new one kept across scene loads. Remembered once found.
  kiln::GameObject* AppGameManager();

  template <class T>
  T* AddManager() {
    kiln::GameObject* g = AppGameManager();
    if (T* t = g->GetComponent<T>()) return t;
    return g->AddComponent<T>();
  }
  template <class T>
  T* GetManager() {
    return AppGameManager()->GetComponent<T>();
  }
  template <class T>
  void RemoveManager() {
    kiln::GameObject* g = AppGameManager();
    if (T* t = g->GetComponent<T>()) g->engine().DestroyImmediate(t);
  }
  // The same for a registered factory; null when the factory is empty.
  kiln::Component* AddManager(const ManagerFactory& factory);

  // Adds the SDK manager (unless the channel is "nosdk"), then the update controller when
  // `checkVersion`, else the network pump and the game manager.
  void StartUp(bool checkVersion);

  // Registrations by the subsystems that own these managers.
  ManagerFactory versionManager;
  ManagerFactory netManager;
  std::shared_ptr<ScriptHost> scriptHost;

 private:
  kiln::Weak<kiln::GameObject> manager_;
};

}  // namespace hearth
