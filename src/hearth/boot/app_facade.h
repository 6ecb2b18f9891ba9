#pragma once
// The registry of the client's long-lived managers: every manager is a component of the one
// persistent object "GameManager", found or created on first use. StartUp is the hand-over of
// the boot and of the update controller: it decides which managers run. The SDK bridge sits
// below this layer and is added directly; the update controller, the network pump, the
// script host and the boot's host are handed to Install by the client, so this registry does
// not depend on them. One facade per runtime (`Instance`). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "hearth/boot/boot_host.h"
#include "hearth/boot/script_host.h"
#include "kiln/core/engine.h"

namespace hearth {

// How the facade finds and adds a manager whose type it does not know.
struct ManagerFactory {
  std::function<kiln::Component*(kiln::GameObject&)> find;
  std::function<kiln::Component*(kiln::GameObject&)> add;

  // `args` are copied into every component the factory adds.
  template <class T, class... Args>
  static ManagerFactory Of(Args... args) {
    return {
        [](kiln::GameObject& g) -> kiln::Component* { return g.GetComponent<T>(); },
        [args...](kiln::GameObject& g) -> kiln::Component* { return g.AddComponent<T>(args...); }};
  }
  explicit operator bool() const { return find && add; }
};

// The managers the facade adds without knowing their types, and what the game manager
// needs. An empty factory or host is missing (logged when it is wanted).
struct AppFacadeParts {
  ManagerFactory versionManager{};
  ManagerFactory netManager{};
  std::shared_ptr<ScriptHost> scriptHost{};
  // The game manager's preload, memory and failure report; null: the default host.
  std::shared_ptr<BootHost> boot{};
};

class AppFacade {
 public:
  static AppFacade& Instance();

  // Replaces the parts; the client calls it once per runtime before the boot hands over.
  void Install(AppFacadeParts parts);
  [[nodiscard]] const std::shared_ptr<ScriptHost>& scriptHost() const { return parts_.scriptHost; }

  // The persistent manager object (FindOrCreateManagerObject), remembered once found.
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

 private:
  AppFacadeParts parts_;
  kiln::Weak<kiln::GameObject> manager_;
};

}  // namespace hearth
