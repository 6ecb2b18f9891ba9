#pragma once
// The engine: owns the log, the clock, time, input, scenes and their objects, routines, the
// key-value store and the application object. Nothing is global; a component reaches the
// engine through its GameObject.
//
//   kiln::ManualClock clock;
//   kiln::Engine engine({.clock = &clock});
//   auto* go = engine.CreateGameObject("Player");
//   auto* mover = go->AddComponent<Mover>();     // Awake, OnEnable
//   clock.Advance(0.1);
//   engine.Step();                               // one frame
//
// One frame (Step):
//   1. time (clock, frame cap) and input
//   2. early-update hooks (pumps of other subsystems)
//   3. physics steps: FixedUpdate, 0..n times for the scaled time that accumulated
//   4. Start of components that are enabled and not started yet
//   5. Update
//   6. routines
//   7. LateUpdate
//   8. GUI pass: OnGUI, then the render hook (renderFrame)
//   9. deferred destruction (Destroy), then pending scene loads and async operations
//  10. end-of-frame hooks
// Callbacks of phases 3, 5, 7 and 8 reach only started components.
//
// Destruction: Destroy(x) takes effect at the end of the frame (x stays alive and Weak
// still sees it until then; isDestroying() tells); DestroyImmediate(x) at once. Destroying
// an object destroys its children. Both deliver OnDisable (to enabled-and-active components)
// and then OnDestroy (to awoken ones), stop the routines and free the memory. Do not
// DestroyImmediate an object whose callback is running; use Destroy.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiln/core/application.h"
#include "kiln/core/clock.h"
#include "kiln/core/component.h"
#include "kiln/core/event.h"
#include "kiln/core/game_object.h"
#include "kiln/core/gui.h"
#include "kiln/core/input.h"
#include "kiln/core/key_value_store.h"
#include "kiln/core/layers.h"
#include "kiln/core/log.h"
#include "kiln/core/routine.h"
#include "kiln/core/scene.h"
#include "kiln/core/time.h"
#include "kiln/core/transform.h"

namespace kiln {

struct EngineOptions {
  std::string packageRoot{};    // read-only resources
  std::string dataDirectory{};  // writable; the key-value store lives here
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  Clock* clock = nullptr;        // not owned; null: a real clock owned by the engine
  InputSource* input = nullptr;  // not owned; null: no input
  bool logToStderr = true;
  std::string firstSceneName = "Main";
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs one frame.
  void Step();
  // Runs frames until quit is requested, maxFrames frames ran (0: no limit) or maxSeconds of
  // real time passed on the clock (0: no limit). Answers the number of frames run.
  int Run(int maxFrames = 0, double maxSeconds = 0);
  bool inFrame() const { return inFrame_; }

  // Objects. New objects go to the active scene (or to the scene a source is building).
  template <class TransformT = Transform>
  GameObject* CreateGameObject(std::string name = "GameObject") {
    return NewObject(std::move(name), std::make_unique<TransformT>(), nullptr);
  }
  void Destroy(GameObject* object, float delaySeconds = 0);
  void Destroy(Component* component, float delaySeconds = 0);
  void DestroyImmediate(GameObject* object);
  void DestroyImmediate(Component* component);
  void DontDestroyOnLoad(GameObject* object) { scenes_.DontDestroyOnLoad(object); }

  // Search. Find: an active object by name; a name with '/' is a path from a root ("A/B/C"
  // or "/A/B/C").
  GameObject* Find(std::string_view nameOrPath) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (auto& o : objects_)
      if (includeInactive || o->activeInHierarchy())
        if (T* c = o->GetComponent<T>()) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (auto& o : objects_)
      if (includeInactive || o->activeInHierarchy())
        for (T* c : o->GetComponents<T>()) out.push_back(c);
    return out;
  }
  // Every live object, in creation order.
  std::vector<GameObject*> AllObjects() const;
  // Grows whenever an object is made or erased or a component is added to or removed from one:
  // a list of components of some type (the canvas renderer's canvases) is valid while the
  // stamp it was gathered at is. Never decreases.
  uint64_t componentsStamp() const { return componentsStamp_; }

  // Ownerless routines (for engine subsystems); components use their own StartRoutine.
  RoutineHandle StartRoutine(Routine routine) {
    return routines_.Start(nullptr, std::move(routine));
  }
  void StopRoutine(const RoutineHandle& h) { routines_.Stop(h); }

  // While a hold is alive, Awake/OnEnable of new objects and components wait; they run
  // when the last hold ends (so a tree can be built before its callbacks see it).
  class [[nodiscard]] LifecycleHold {
   public:
    explicit LifecycleHold(Engine& e) : engine_(&e) { ++e.lifecycleHolds_; }
    LifecycleHold(LifecycleHold&& o) noexcept : engine_(std::exchange(o.engine_, nullptr)) {}
    LifecycleHold& operator=(LifecycleHold&&) = delete;
    ~LifecycleHold() {
      if (engine_) engine_->ReleaseLifecycleHold();
    }

   private:
    Engine* engine_;
  };
  LifecycleHold HoldLifecycle() { return LifecycleHold(*this); }
  bool lifecycleHeld() const { return lifecycleHolds_ > 0; }

  Log& log() { return log_; }
  Clock& clock() { return *clock_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Input& input() { return input_; }
  const Input& input() const { return input_; }
  SceneManager& scenes() { return scenes_; }
  RoutineScheduler& routines() { return routines_; }
  Application& application() { return application_; }
  Layers& layers() { return layers_; }
  Screen& screen() { return screen_; }
  Gui& gui() { return gui_; }
  // One object per type that a higher kiln layer attaches to the engine (the audio mixer):
  // set by that object while it lives, read by the components that need it. Not owned.
  template <class T>
  T* Service() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }
  template <class T>
  void SetService(T* service) {
    if (service)
      services_[typeid(T)] = service;
    else
      services_.erase(typeid(T));
  }
  // Opened on first use: dataDirectory/"prefs.sqlite" (in memory when there is none).
  KeyValueStore& prefs();

  // Hooks for subsystems that are not components (web request pump and the like).
  Event<> earlyUpdate;  // after time and input, before physics
  Event<> renderFrame;  // after the GUI pass: a renderer draws the frame here
  Event<> endOfFrame;   // after destruction and scene work
  // Raised once, by Shutdown, after the last object is gone: drop pointers to the engine.
  Event<> shutDownEvent;

  // Stops every routine and destroys every object (each gets OnDisable and OnDestroy), then
  // raises shutDownEvent. The destructor does this; an owner
  // of state that the objects reach in their OnDestroy calls it before dropping that state.
  // Idempotent.
  void Shutdown();
  bool isShutDown() const { return shutDown_; }

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend class Scene;
  friend class SceneManager;

  GameObject* NewObject(std::string name, std::unique_ptr<Transform> transform, Scene* scene);
  // Delivers Awake / OnEnable / OnDisable as the component's state now calls for.
  void Refresh(Component* c);
  // Callback dispatch with exceptions caught and logged.
  void Call(Component* c, void (Component::*fn)());
  void ForEachStarted(void (Component::*fn)());
  void StartPending();
  void ProcessDestroyQueue();
  void DestroyNow(GameObject* object);
  void DestroyNow(Component* component);
  void Erase(GameObject* object);
  void ReleaseLifecycleHold();
  void HeldObject(GameObject* g) { held_.push_back(Weak<GameObject>(g)); }

  struct PendingDestroy {
    Weak<Object> target;
    GameObject* object = nullptr;
    Component* component = nullptr;
    double dueTime = 0;  // scaled time
  };

  Log log_;
  std::unique_ptr<Clock> ownedClock_;
  Clock* clock_;
  InputSource* inputSource_;
  Time time_;
  Input input_;
  Application application_;
  Layers layers_;
  Screen screen_;
  Gui gui_;
  std::unordered_map<std::type_index, void*> services_;
  // Order matters for destruction: objects go before scenes, routines after objects.
  RoutineScheduler routines_;
  SceneManager scenes_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<PendingDestroy> destroyQueue_;
  std::vector<Weak<GameObject>> held_;
  std::unique_ptr<KeyValueStore> prefs_;
  uint64_t componentsStamp_ = 0;
  int lifecycleHolds_ = 0;
  bool inFrame_ = false;
  bool shutDown_ = false;
  double lastFrameStart_ = -1;
};

}  // namespace kiln
