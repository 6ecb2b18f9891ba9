/*
 * Keeps the list of loaded scenes and carries out requests to load, unload and activate them. A
 * request made inside a frame, and an asynchronous one at any time, waits in pending_ until
 * EndOfFrame hands it to DoLoad or DoUnload; the rest run at once. DoLoad makes the scene, unloads
 * the old ones in single mode and lets the registered source fill the new one. Objects that change
 * scene are unlinked first, because Unlink finds the root list through the object's current scene.
 */
#include "kiln/core/scene.h"

#include <algorithm>

#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace kiln {

GameObject* Scene::CreateGameObject(std::string name) {
  return manager_.engine_.NewObject(std::move(name), std::make_unique<Transform>(), this);
}

void Scene::AddRoot(GameObject* g) {
  roots_.push_back(g);
}

void Scene::RemoveRoot(GameObject* g) {
  std::erase(roots_, g);
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> fn) {
  if (done_)
    fn(*this);
  else
    completed_.push_back(std::move(fn));
}

void AsyncOperation::Complete() {
  progress_ = 1;
  done_ = true;
  // done_ is already true here, so a callback that calls OnCompleted on this operation has its
  // function run at once instead of growing the list being walked.
  auto callbacks = std::move(completed_);
  completed_.clear();
  for (auto& fn : callbacks) fn(*this);
}

SceneManager::SceneManager(Engine& engine) : engine_(engine) {
  // nextHandle_ starts at 1, so the persistent scene has handle 1 and the first loaded scene 2.
  // The Scene constructor is private, which rules out make_unique.
  persistent_.reset(new Scene(*this, "DontDestroyOnLoad", nextHandle_++));
}

SceneManager::~SceneManager() = default;

Scene* SceneManager::NewScene(std::string name) {
  scenes_.emplace_back(new Scene(*this, std::move(name), nextHandle_++));
  return scenes_.back().get();
}

Scene* SceneManager::CreateScene(std::string name) {
  return NewScene(std::move(name));
}

bool SceneManager::SetActiveScene(Scene* scene) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; });
  if (it == scenes_.end()) return false;
  Scene* previous = active_;
  active_ = scene;
  if (previous != scene) activeSceneChanged.Invoke(previous, scene);
  return true;
}

Scene* SceneManager::GetSceneAt(int index) const {
  return index >= 0 && index < sceneCount() ? scenes_[index].get() : nullptr;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
  for (auto& s : scenes_)
    if (s->name() == name) return s.get();
  return nullptr;
}

std::vector<Scene*> SceneManager::AllScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  out.push_back(persistent_.get());
  return out;
}

void SceneManager::DontDestroyOnLoad(GameObject* object) {
  if (!object || !object->alive()) return;
  GameObject* root = object->transform()->root()->gameObject();
  if (root->scene() == persistent_.get()) return;
  root->transform()->Unlink();
  root->SetSceneRecursive(persistent_.get());
  persistent_->AddRoot(root);
}

bool SceneManager::MoveGameObjectToScene(GameObject* object, Scene* scene) {
  if (!object || !scene || object->transform()->parent()) return false;
  if (object->scene() == scene) return true;
  object->transform()->Unlink();
  object->SetSceneRecursive(scene);
  scene->AddRoot(object);
  return true;
}

void SceneManager::RegisterSceneSource(std::string name, SceneSource source) {
  sources_[std::move(name)] = std::move(source);
}

bool SceneManager::HasSceneSource(std::string_view name) const {
  return sources_.find(name) != sources_.end();
}

bool SceneManager::UnregisterSceneSource(std::string_view name) {
  auto it = sources_.find(name);
  if (it == sources_.end()) return false;
  sources_.erase(it);
  return true;
}

bool SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  if (!HasSceneSource(name)) {
    engine_.log().Error("Scene \"" + std::string(name) + "\" cannot be loaded: no such scene");
    return false;
  }
  if (engine_.inFrame())
    pending_.push_back({std::string(name), mode, nullptr, {}, false});
  else
    DoLoad(std::string(name), mode);
  return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name,
                                                             LoadSceneMode mode) {
  if (!HasSceneSource(name)) {
    engine_.log().Error("Scene \"" + std::string(name) + "\" cannot be loaded: no such scene");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  // Queued even outside a frame, so the caller can hold activation before anything is built.
  pending_.push_back({std::string(name), mode, op, {}, false});
  return op;
}

bool SceneManager::UnloadScene(Scene* scene) {
  if (!scene || scene == persistent_.get() || !scene->isLoaded() || sceneCount() <= 1) return false;
  if (engine_.inFrame())
    pending_.push_back({{}, LoadSceneMode::Additive, nullptr, Weak<Scene>(scene), true});
  else
    DoUnload(scene);
  return true;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
  if (!scene || scene == persistent_.get() || !scene->isLoaded() || sceneCount() <= 1)
    return nullptr;
  auto op = std::make_shared<AsyncOperation>();
  pending_.push_back({{}, LoadSceneMode::Additive, op, Weak<Scene>(scene), true});
  return op;
}

void SceneManager::EndOfFrame() {
  // Working on a local list keeps it stable while sources and listeners queue new requests. Those
  // land in pending_ and wait for the next call, behind whatever this one holds back.
  auto list = std::move(pending_);
  pending_.clear();
  std::vector<Pending> keep;
  bool blocked = false;  // an operation held before activation holds those behind it
  for (auto& p : list) {
    if (blocked) {
      keep.push_back(std::move(p));
      continue;
    }
    if (p.unloadRequest) {
      // The count is tested again because requests are accepted one by one: with scenes A and B
      // loaded, unloading both in one frame is accepted twice, then A goes and B stays as the last
      // scene.
      if (Scene* s = p.unload.get(); s && sceneCount() > 1) DoUnload(s);
      if (p.op) p.op->Complete();
      continue;
    }
    // An operation reaches 0.9 and, if activation is allowed, loads in the same pass. One that is
    // held goes back to the queue with all later requests, synchronous loads and unloads included,
    // so order is kept.
    if (p.op && p.op->progress_ < 0.9f) p.op->progress_ = 0.9f;
    if (p.op && !p.op->allowActivation_) {
      blocked = true;
      keep.push_back(std::move(p));
      continue;
    }
    DoLoad(p.name, p.mode);
    if (p.op) p.op->Complete();
  }
  for (auto& p : pending_) keep.push_back(std::move(p));
  pending_ = std::move(keep);
}

void SceneManager::DoLoad(const std::string& name, LoadSceneMode mode) {
  auto it = sources_.find(name);
  if (it == sources_.end()) return;
  std::vector<Weak<Scene>> old;
  if (mode == LoadSceneMode::Single)
    for (auto& s : scenes_) old.emplace_back(s.get());
  Scene* previous = active_;
  Scene* scene = NewScene(name);
  if (mode == LoadSceneMode::Single) {
    // The new scene becomes active before the old ones go, so DoUnload has no need to pick another
    // active scene and can move leftover objects here.
    active_ = scene;
    for (auto& w : old)
      if (Scene* s = w.get()) DoUnload(s);
  }
  building_ = scene;
  {
    // The hold ends with this block, while building_ still names the new scene. If the source
    // throws a std::exception, it is logged and the load goes on with the objects made so far.
    auto hold = engine_.HoldLifecycle();
    try {
      it->second(*scene);
    } catch (const std::exception& e) {
      engine_.log().Exception(e.what());
    }
  }
  building_ = nullptr;
  if (mode == LoadSceneMode::Single) {
    engine_.time_.MarkLevelLoad();
    if (previous != scene) activeSceneChanged.Invoke(old.empty() ? nullptr : previous, scene);
  }
  sceneLoaded.Invoke(scene, mode);
}

void SceneManager::DoUnload(Scene* scene) {
  if (scene == persistent_.get()) return;
  std::vector<Weak<GameObject>> roots;
  for (GameObject* g : scene->roots_) roots.emplace_back(g);
  for (auto& w : roots)
    if (GameObject* g = w.get()) engine_.DestroyNow(g);
  // Cleared before the event, so a listener that asks to unload this scene again is refused.
  scene->loaded_ = false;
  Weak<Scene> alive(scene);
  sceneUnloaded.Invoke(scene);
  // A listener can call LoadScene in single mode outside a frame, which unloads and frees this
  // scene within the event.
  if (!alive) return;
  // Objects made during OnDestroy of the last ones go to the active scene instead.
  for (GameObject* g : std::vector<GameObject*>(scene->roots_)) {
    g->transform()->Unlink();
    Scene* target = active_ != scene ? active_ : persistent_.get();
    g->SetSceneRecursive(target);
    target->AddRoot(g);
  }
  std::erase_if(scenes_, [&](auto& s) { return s.get() == scene; });
  // The old scene is freed by now, so listeners get null as the previous one.
  if (active_ == scene && !scenes_.empty()) {
    active_ = scenes_.front().get();
    activeSceneChanged.Invoke(nullptr, active_);
  }
}

}  // namespace kiln
