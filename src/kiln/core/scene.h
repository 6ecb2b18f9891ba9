#pragma once
// Scenes and the scene manager. A scene holds root objects (their children follow them).
// There is always one active scene; new objects go to it. Objects marked DontDestroyOnLoad
// live in a separate scene, "DontDestroyOnLoad", that no load or unload touches and that
// sceneCount does not count.
//
// Loading goes through scene sources: a named callback that builds the scene's objects
// (later backed by scene assets from bundles). While a source builds, lifecycle callbacks
// are held, so every Awake/OnEnable of the new scene runs after the whole tree exists.
//   LoadScene(name, Single)    destroys every object of the loaded scenes (not persistent
//                              ones), unloads those scenes, builds the new one, makes it
//                              active. Called outside a frame it completes at once; called
//                              inside a frame it completes at the end of that frame, so no
//                              running callback loses its object under its feet.
//   LoadScene(name, Additive)  adds the scene next to the loaded ones.
//   LoadSceneAsync(...)        an operation: progress 0 -> 0.9 at the end of the next frame
//                              (or this one), then activation when allowSceneActivation is
//                              true (progress 1, isDone). Routines can co_await it.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/event.h"
#include "kiln/core/weak.h"

namespace kiln {

class Engine;
class GameObject;
class SceneManager;

enum class LoadSceneMode { Single, Additive };

class Scene final : public Object {
 public:
  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  bool isLoaded() const { return loaded_; }
  int rootCount() const { return static_cast<int>(roots_.size()); }
  const std::vector<GameObject*>& GetRootGameObjects() const { return roots_; }
  // Creates a root object in this scene.
  GameObject* CreateGameObject(std::string name);

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

 private:
  friend class SceneManager;
  friend class Engine;
  friend class GameObject;
  friend class Transform;
  Scene(SceneManager& manager, std::string name, int handle)
      : manager_(manager), name_(std::move(name)), handle_(handle) {}
  void AddRoot(GameObject* g);
  void RemoveRoot(GameObject* g);

  SceneManager& manager_;
  std::string name_;
  int handle_;
  bool loaded_ = true;
  std::vector<GameObject*> roots_;
};

// Progress of a scene load (or unload). Hold it as a shared_ptr; a routine may co_await it.
class AsyncOperation {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool keepWaiting() const { return !done_; }
  bool allowSceneActivation() const { return allowActivation_; }
  void SetAllowSceneActivation(bool allow) { allowActivation_ = allow; }
  int priority() const { return priority_; }
  void SetPriority(int p) { priority_ = p; }
  // Runs when the operation is done (at once if it already is).
  void OnCompleted(std::function<void(AsyncOperation&)> fn);

 private:
  friend class SceneManager;
  void Complete();
  float progress_ = 0;
  bool done_ = false;
  bool allowActivation_ = true;
  int priority_ = 0;
  std::vector<std::function<void(AsyncOperation&)>> completed_;
};

class SceneManager {
 public:
  using SceneSource = std::function<void(Scene&)>;

  explicit SceneManager(Engine& engine);
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // An empty scene, loaded alongside the others (not active).
  Scene* CreateScene(std::string name);
  Scene* GetActiveScene() const { return active_; }
  // False when the scene is not loaded.
  bool SetActiveScene(Scene* scene);
  // Loaded scenes, in load order, without the persistent one.
  int sceneCount() const { return static_cast<int>(scenes_.size()); }
  Scene* GetSceneAt(int index) const;
  Scene* GetSceneByName(std::string_view name) const;
  // The scene of persistent objects.
  Scene* persistentScene() const { return persistent_.get(); }

  // Moves the object's root (and so the whole tree) to the persistent scene.
  void DontDestroyOnLoad(GameObject* object);
  // Moves a root object to another loaded scene.
  bool MoveGameObjectToScene(GameObject* object, Scene* scene);

  void RegisterSceneSource(std::string name, SceneSource source);
  bool HasSceneSource(std::string_view name) const;
  // False when no source of that name was registered. Loads already queued keep working only
  // while the source exists, so remove a source when what it builds from goes away.
  bool UnregisterSceneSource(std::string_view name);

  // False (logged) when no source of that name is registered.
  bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Null (logged) when no source of that name is registered.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                 LoadSceneMode mode = LoadSceneMode::Single);
  // Destroys the scene's objects and removes it. Refused for the last loaded scene and the
  // persistent scene. Deferred to the end of the frame when called inside one.
  bool UnloadScene(Scene* scene);
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

  Event<Scene*, LoadSceneMode> sceneLoaded;
  Event<Scene*> sceneUnloaded;
  Event<Scene*, Scene*> activeSceneChanged;  // previous, next

  // Every loaded scene, persistent one last (for searches).
  std::vector<Scene*> AllScenes() const;

 private:
  friend class Engine;
  friend class Scene;
  struct Pending {
    std::string name;
    LoadSceneMode mode;
    std::shared_ptr<AsyncOperation> op;  // null for a synchronous request
    Weak<Scene> unload;                  // set for an unload request
    bool unloadRequest = false;
    bool reachedReady = false;
  };
  // End-of-frame work: pending synchronous loads and async operations.
  void EndOfFrame();
  void DoLoad(const std::string& name, LoadSceneMode mode);
  void DoUnload(Scene* scene);
  Scene* NewScene(std::string name);
  // Where new objects go: the scene being built, else the active one.
  Scene* creationTarget() const { return building_ ? building_ : active_; }

  Engine& engine_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> persistent_;
  Scene* active_ = nullptr;
  Scene* building_ = nullptr;
  int nextHandle_ = 1;
  std::map<std::string, SceneSource, std::less<>> sources_;
  std::vector<Pending> pending_;
};

}  // namespace kiln
