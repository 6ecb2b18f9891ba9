/*
 * Owns the game objects and runs the frame loop that drives them, from creation through their
 * callbacks to destruction. Step performs one frame in a fixed order and ends it by carrying out
 * the queued destructions. Refresh works out which of Awake, OnEnable and OnDisable a component is
 * due, and Call keeps an exception in a callback from ending the frame. Because callbacks can
 * create or destroy objects, the loops that run them walk snapshots of weak references and check
 * the state again before each call.
 */
#include "kiln/core/engine.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace kiln {

// A clock given in the options is borrowed; without one the engine creates and owns a RealClock.
Engine::Engine(EngineOptions options)
    : ownedClock_(options.clock ? nullptr : std::make_unique<RealClock>()),
      clock_(options.clock ? options.clock : ownedClock_.get()),
      inputSource_(options.input),
      application_(std::move(options.packageRoot), std::move(options.dataDirectory),
                   options.platform),
      routines_(*this),
      scenes_(*this) {
  log_.SetStderr(options.logToStderr);
  time_.Start(clock_);
  lastFrameStart_ = clock_->Now();
  scenes_.active_ = scenes_.NewScene(std::move(options.firstSceneName));
  application_.playing_ = true;
}

Engine::~Engine() {
  Shutdown();
}

// Runs once: the destructor's call returns at the flag if the program has already shut the engine
// down.
void Engine::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  application_.playing_ = false;
  routines_.StopAll();
  // Every object gets its OnDisable/OnDestroy; a few passes catch objects made meanwhile.
  for (int pass = 0; pass < 4 && !objects_.empty(); ++pass) {
    // Weak, because the callbacks of one root may destroy another.
    std::vector<Weak<GameObject>> roots;
    for (auto& o : objects_)
      if (!o->transform()->parent()) roots.emplace_back(o.get());
    for (auto& w : roots)
      if (GameObject* g = w.get()) DestroyNow(g);
    routines_.StopAll();
  }
  // Objects still left after the fourth pass are freed here without going through DestroyNow.
  objects_.clear();
  ++componentsStamp_;
  routines_.StopAll();
  shutDownEvent.Invoke();
}

// The object starts as a root of its scene; a caller that wants a parent sets it afterwards. A
// null `scene` means the scene manager's creation target.
GameObject* Engine::NewObject(std::string name, std::unique_ptr<Transform> transform,
                              Scene* scene) {
  Scene* target = scene ? scene : scenes_.creationTarget();
  std::unique_ptr<GameObject> owned(new GameObject(*this, std::move(name), std::move(transform)));
  GameObject* g = owned.get();
  objects_.push_back(std::move(owned));
  // Changes whenever objects or components are added or removed here, so a remembered value that
  // differs means the set has changed.
  ++componentsStamp_;
  g->scene_ = target;
  target->AddRoot(g);
  Refresh(g->transform());
  return g;
}

void Engine::Call(Component* c, void (Component::*fn)()) {
  try {
    (c->*fn)();
  } catch (const std::exception& e) {
    log_.Exception(e.what());
  } catch (...) {
    log_.Exception("unknown exception in a callback of \"" + c->name() + "\"");
  }
}

// Compares what `c` has been told with its current state and delivers the difference, so a call
// with nothing due does nothing. An enabled component on an active object gets Awake and OnEnable;
// if the object goes inactive and comes back, it gets OnDisable and then OnEnable, but no second
// Awake. Each flag is set before its callback, so a nested Refresh does not deliver the same one
// twice.
void Engine::Refresh(Component* c) {
  if (c->destroyed_) return;
  GameObject* g = c->gameObject_;
  if (lifecycleHolds_ > 0) {
    HeldObject(g);
    return;
  }
  Weak<Component> alive(c);
  if (!c->awoken_ && g->activeInHierarchy_) {
    c->awoken_ = true;
    Call(c, &Component::Awake);
    if (!alive) return;
  }
  // Worked out after Awake, which may have disabled the component or deactivated its object.
  bool live = c->awoken_ && c->enabled_ && g->activeInHierarchy_ && !c->destroyed_;
  if (live && !c->enableDelivered_) {
    c->enableDelivered_ = true;
    Call(c, &Component::OnEnable);
  } else if (!live && c->enableDelivered_) {
    c->enableDelivered_ = false;
    Call(c, &Component::OnDisable);
  }
}

// Holds nest, and the release that brings the count to zero delivers the callbacks. The list is
// moved out first because those callbacks may open a new hold and fill it again. An object listed
// several times is refreshed once.
void Engine::ReleaseLifecycleHold() {
  if (--lifecycleHolds_ > 0) return;
  auto held = std::move(held_);
  held_.clear();
  std::unordered_set<GameObject*> done;
  for (auto& w : held)
    if (GameObject* g = w.get(); g && done.insert(g).second) g->RefreshComponents();
}

namespace {
bool Due(const Component* c) {
  return c->alive() && c->enabled() && c->gameObject()->activeInHierarchy();
}
}  // namespace

// The snapshot is needed because a callback may grow or shrink `objects_` and invalidate its
// iterators. Components added during the pass are not part of it.
void Engine::ForEachStarted(void (Component::*fn)()) {
  std::vector<Weak<Component>> snapshot;
  for (auto& o : objects_) {
    if (!o->activeInHierarchy_) continue;
    for (auto& c : o->components_)
      if (c->started_ && !c->isTransform_ && c->enabled_) snapshot.emplace_back(c.get());
  }
  for (auto& w : snapshot) {
    Component* c = w.get();
    // An earlier callback in this pass may have destroyed or disabled this component.
    if (c && !c->destroyed_ && Due(c)) Call(c, fn);
  }
}

void Engine::StartPending() {
  std::vector<Weak<Component>> snapshot;
  for (auto& o : objects_) {
    if (!o->activeInHierarchy_) continue;
    for (auto& c : o->components_)
      if (!c->started_ && !c->isTransform_ && c->awoken_ && c->enabled_)
        snapshot.emplace_back(c.get());
  }
  for (auto& w : snapshot) {
    Component* c = w.get();
    if (!c || c->started_ || c->destroyed_ || !c->awoken_ || !Due(c)) continue;
    // Set before the call, so a Start that throws is not run again in the next frame.
    c->started_ = true;
    Call(c, &Component::Start);
  }
}

void Engine::Step() {
  inFrame_ = true;
  clock_->OnFrameStart();
  double now = clock_->Now();
  if (int fps = application_.targetFrameRate(); fps > 0) {
    // With a cap of 50 and a last frame at 10.00 s, the next is due at 10.02. Arriving at 10.01
    // sleeps until then; arriving at 10.05 goes straight on, and later frames do not make up the
    // lost time.
    double due = lastFrameStart_ + 1.0 / fps;
    if (now < due) {
      clock_->SleepUntil(due);
      now = clock_->Now();
    }
  }
  lastFrameStart_ = now;
  time_.BeginFrame(now);
  input_.BeginFrame(inputSource_);
  earlyUpdate.Invoke();

  while (time_.NextFixedStep()) ForEachStarted(&Component::FixedUpdate);
  time_.EndFixedSteps();
  // Comes after the fixed steps, so a component started now gets Update in this frame but its
  // first FixedUpdate in a later one.
  StartPending();
  ForEachStarted(&Component::Update);
  routines_.Step();
  ForEachStarted(&Component::LateUpdate);
  gui_.BeginPass(input_, screen_, time_.unscaledDeltaTime());
  ForEachStarted(&Component::OnGUI);
  gui_.EndPass();
  renderFrame.Invoke();

  // Queued destructions wait until here, so an object passed to Destroy still exists for the rest
  // of the frame's callbacks. Those queued by an endOfFrame handler wait for the next frame.
  ProcessDestroyQueue();
  scenes_.EndOfFrame();
  inFrame_ = false;
  endOfFrame.Invoke();
}

// A limit of zero or less means no limit. Limits and the quit request are checked between frames,
// so a frame that has begun is completed.
int Engine::Run(int maxFrames, double maxSeconds) {
  int frames = 0;
  double start = clock_->Now();
  while (!application_.quitRequested()) {
    if (maxFrames > 0 && frames >= maxFrames) break;
    if (maxSeconds > 0 && clock_->Now() - start >= maxSeconds) break;
    Step();
    ++frames;
  }
  return frames;
}

void Engine::Destroy(GameObject* object, float delaySeconds) {
  if (!object || !object->alive() || object->dying_) return;
  // With a delay of 2 at time 10 the entry is due at 12 and is carried out in the first frame
  // whose time is at least 12.
  destroyQueue_.push_back({Weak<Object>(object), object, nullptr, time_.time() + delaySeconds});
  // Without a delay the whole subtree is marked right away; a delayed object is marked when it is
  // actually destroyed.
  if (delaySeconds <= 0) {
    auto mark = [](auto& self, GameObject* g) -> void {
      g->destroying_ = true;
      for (Transform* child : g->transform()->children()) self(self, child->gameObject());
    };
    mark(mark, object);
  }
}

void Engine::Destroy(Component* component, float delaySeconds) {
  if (!component || !component->alive() || component->destroyed_) return;
  if (component->isTransform_) {
    log_.Error("A Transform cannot be destroyed; destroy its GameObject \"" + component->name() +
               "\" instead");
    return;
  }
  destroyQueue_.push_back(
      {Weak<Object>(component), nullptr, component, time_.time() + delaySeconds});
  if (delaySeconds <= 0) component->destroying_ = true;
}

void Engine::DestroyImmediate(GameObject* object) {
  if (object && object->alive()) DestroyNow(object);
}

void Engine::DestroyImmediate(Component* component) {
  if (!component || !component->alive()) return;
  if (component->isTransform_) {
    Destroy(component);  // logs the refusal
    return;
  }
  DestroyNow(component);
}

void Engine::ProcessDestroyQueue() {
  std::vector<PendingDestroy> keep;
  // Index loop: OnDestroy may queue more, which are carried out in this same pass.
  for (size_t i = 0; i < destroyQueue_.size(); ++i) {
    // Copied, since a callback may push to the queue and reallocate it under a reference.
    PendingDestroy p = destroyQueue_[i];
    // The target is already gone, for example because it was queued twice or went with its parent.
    if (!p.target) continue;
    if (p.dueTime > time_.time()) {
      keep.push_back(p);
      continue;
    }
    if (p.object)
      DestroyNow(p.object);
    else
      DestroyNow(p.component);
  }
  destroyQueue_ = std::move(keep);
}

// Works in phases over the tree: mark the objects, deliver OnDisable to all, deliver OnDestroy to
// all, and free memory last, so callbacks can still reach their siblings. It repeats until a walk
// finds no new object. The `dying_` test stops a callback from re-entering for the same object.
void Engine::DestroyNow(GameObject* root) {
  if (root->dying_) return;
  std::unordered_set<GameObject*> handled;
  std::vector<Weak<GameObject>> tree;
  auto collect = [&](auto& self, GameObject* g) -> void {
    tree.emplace_back(g);
    for (Transform* child : g->transform()->children()) self(self, child->gameObject());
  };
  // Callbacks may attach new children to the dying tree; they are destroyed too.
  for (;;) {
    tree.clear();
    collect(collect, root);
    std::vector<GameObject*> fresh;
    for (auto& w : tree)
      if (GameObject* g = w.get(); g && handled.insert(g).second) fresh.push_back(g);
    if (fresh.empty()) break;
    for (GameObject* g : fresh) {
      // Marked before the first callback runs, so a Refresh triggered by one cannot deliver
      // OnEnable again.
      g->dying_ = g->destroying_ = true;
      g->activeInHierarchy_ = false;
    }
    std::vector<Weak<Component>> comps;
    for (GameObject* g : fresh)
      for (auto& c : g->components_) comps.emplace_back(c.get());
    for (auto& w : comps) {
      Component* c = w.get();
      if (!c) continue;
      routines_.StopOwner(c);
      if (c->enableDelivered_) {
        c->enableDelivered_ = false;
        Call(c, &Component::OnDisable);
      }
    }
    for (auto& w : comps) {
      Component* c = w.get();
      if (!c || c->destroyed_) continue;
      c->destroyed_ = true;
      if (c->awoken_) Call(c, &Component::OnDestroy);
      if (w) routines_.StopOwner(c);
    }
  }
  if (root->alive()) root->transform()->Unlink();
  // `tree` holds the last walk, which found nothing new, with parents ahead of their children.
  for (auto& w : tree)
    if (GameObject* g = w.get()) Erase(g);
}

// Removes one component while its object lives on. A callback may destroy that object immediately
// and free `c` with it, hence the check after each call.
void Engine::DestroyNow(Component* c) {
  if (c->destroyed_) return;
  Weak<Component> alive(c);
  c->destroying_ = true;
  routines_.StopOwner(c);
  if (c->enableDelivered_) {
    c->enableDelivered_ = false;
    Call(c, &Component::OnDisable);
    if (!alive) return;
  }
  c->destroyed_ = true;
  if (c->awoken_) Call(c, &Component::OnDestroy);
  if (!alive) return;
  // The object may still be active, so OnDisable or OnDestroy could have started new routines.
  routines_.StopOwner(c);
  // Read before the erase below, which frees `c`.
  GameObject* owner = c->gameObject_;
  std::erase_if(owner->components_,
                [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
  ++componentsStamp_;
  owner->transform()->MarkChanged();
}

void Engine::Erase(GameObject* g) {
  auto it = std::find_if(objects_.begin(), objects_.end(),
                         [g](const std::unique_ptr<GameObject>& p) { return p.get() == g; });
  if (it == objects_.end()) return;
  // Taken out of `objects_` before it is freed, so code run by its destructor finds the list
  // consistent.
  std::unique_ptr<GameObject> doomed = std::move(*it);
  objects_.erase(it);
  ++componentsStamp_;
  if (Scene* s = doomed->scene_) s->RemoveRoot(g);
  doomed.reset();
}

// A plain name matches an active object at any depth, while a slash makes it a path from a scene
// root. "/A/B/C" splits into head "A" and rest "B/C"; "/A" has no rest and matches roots alone.
// Roots may share a name, so a failed match moves on to the next.
GameObject* Engine::Find(std::string_view nameOrPath) const {
  if (nameOrPath.find('/') == std::string_view::npos) {
    for (auto& o : objects_)
      if (o->activeInHierarchy_ && o->name_ == nameOrPath) return o.get();
    return nullptr;
  }
  std::string_view path = nameOrPath;
  if (path.front() == '/') path.remove_prefix(1);
  auto slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  for (Scene* s : scenes_.AllScenes())
    for (GameObject* root : s->GetRootGameObjects()) {
      if (root->name() != head) continue;
      Transform* t = rest.empty() ? root->transform() : root->transform()->Find(rest);
      if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
    }
  return nullptr;
}

GameObject* Engine::FindWithTag(std::string_view tag) const {
  for (auto& o : objects_)
    if (o->activeInHierarchy_ && o->tag_ == tag) return o.get();
  return nullptr;
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (o->activeInHierarchy_ && o->tag_ == tag) out.push_back(o.get());
  return out;
}

// Unlike the searches above, this includes inactive objects.
std::vector<GameObject*> Engine::AllObjects() const {
  std::vector<GameObject*> out;
  out.reserve(objects_.size());
  for (auto& o : objects_) out.push_back(o.get());
  return out;
}

// Opened on first use. Without a data directory the store is an in-memory SQLite database, and its
// values go when the engine does.
KeyValueStore& Engine::prefs() {
  if (!prefs_) {
    const std::string& dir = application_.dataDirectory();
    std::string path = ":memory:";
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      path = dir + "/prefs.sqlite";
    }
    prefs_ = std::make_unique<KeyValueStore>(path, log_);
  }
  return *prefs_;
}

}  // namespace kiln
