/*
 * Steps asynchronous load requests on routines of a host component. LoadCommon looks up the
 * current runtime's LoadQueues, which makes and starts a LoadQueue the first time a type is added
 * to. Its executors then pull requests through Take and drive Load and Update. FrameCount is the
 * heartbeat that links Run with the watchdog: Run stamps it, and Check restarts an executor whose
 * stamp is too old.
 */
#include "hearth/assets/load_queue.h"

#include "hearth/assets/asset_request.h"
#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/assets/load_common.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {

LoadExecutor::~LoadExecutor() {
  // Run uses this object after each wait, so the routine must not outlive it.
  Stop();
}

void LoadExecutor::Stop() {
  if (!m_Coroutine) return;
  // The host is held weakly; once it is gone, only the handle is left to drop.
  if (kiln::Component* host = queue_.host()) host->StopRoutine(m_Coroutine);
  m_Coroutine = {};
}

void LoadExecutor::Start(std::int32_t framCount) {
  // Two routines running at once would overwrite each other's current_ and FrameCount.
  Stop();
  FrameCount = framCount;
  LoadingAsset.clear();
  current_.reset();
  if (kiln::Component* host = queue_.host()) m_Coroutine = host->StartRoutine(Run());
}

std::shared_ptr<AssetRequest> LoadQueue::Take() {
  auto& list = !m_PriorityLoadList.empty() ? m_PriorityLoadList : m_WaitLoadList;
  if (list.empty()) return nullptr;
  auto item = std::move(list.front());
  list.pop_front();
  return item;
}

kiln::Routine LoadExecutor::Run() {
  while (true) {
    auto item = queue_.Take();
    if (!item) {
      // Idle executors stamp the frame too, or Check would take an empty queue for a stalled
      // routine.
      FrameCount = env::FrameCount();
      co_await kiln::NextFrame{};
      continue;
    }
    // Recorded before Load, so Check can still name and fail a request that gets stuck there.
    current_ = item;
    LoadingAsset = item->name;
    item->Load();
    co_await kiln::NextFrame{};
    while (true) {
      bool again = item->Update();
      FrameCount = env::FrameCount();
      co_await kiln::NextFrame{};
      if (!again) break;
    }
    LoadingAsset.clear();
    current_.reset();
  }
}

// Executors keep a reference to this queue, so it must stay at one address; LoadQueues holds it by
// unique_ptr.
LoadQueue::LoadQueue(std::int32_t queueType, kiln::Component* host, std::int32_t executors)
    : m_queueType(queueType), m_loadAttachBehaviour(host) {
  m_Executors.reserve(static_cast<size_t>(executors));
  for (int i = 0; i < executors; ++i)
    m_Executors.push_back(std::make_unique<LoadExecutor>(*this, i));
}

void LoadQueue::Add(std::shared_ptr<AssetRequest> item, std::int32_t loadPriority) {
  if (loadPriority == LOADPRIORITY_HEIGHT)
    m_PriorityLoadList.push_back(std::move(item));
  else
    m_WaitLoadList.push_back(std::move(item));
}

void LoadQueue::Start() {
  const int frame = env::FrameCount();
  for (auto& e : m_Executors) e->Start(frame);
}

void LoadQueue::Check(std::int32_t frameCount) {
  for (size_t i = 0; i < m_Executors.size(); ++i) {
    LoadExecutor& e = *m_Executors[i];
    // The frame that calls Load leaves no stamp, so one missed frame is allowed: at frame 100 a
    // stamp of 99 passes, while 98 means a restart.
    if (e.FrameCount >= frameCount - 1) continue;
    env::Log().Error("LoadExecutor is break!, index:" + std::to_string(i) + ", LoadingAsset:" +
                     (e.LoadingAsset.empty() ? std::string("NULL") : e.LoadingAsset) +
                     ", FrameCount:" + std::to_string(e.FrameCount) + ", now FrameCount:" +
                     std::to_string(frameCount) + " name:" + std::to_string(m_queueType));
    // Copied first because Start clears current_.
    auto stranded = e.current();
    e.Start(frameCount);
    // Nobody steps it again; fail it so its holders hear about it.
    if (stranded && !stranded->isDone())
      stranded->OnError("LoadExecutor restarted while loading " + stranded->name);
  }
}

bool LoadQueues::Bind(kiln::Component* host) {
  if (!host) return false;
  m_loadAttachBehaviour = host;
  return true;
}

void LoadQueues::Add(std::int32_t queueType, std::shared_ptr<AssetRequest> item,
                     std::int32_t loadPriority) {
  auto it = m_Queues.find(queueType);
  if (it == m_Queues.end()) {
    // The queue keeps the host bound at this moment; a later Bind affects only queues made after
    // it.
    auto q = std::make_unique<LoadQueue>(queueType, m_loadAttachBehaviour.get(),
                                         LoadCommon::QueueCoroutineCount(queueType));
    q->Start();
    it = m_Queues.emplace(queueType, std::move(q)).first;
  }
  it->second->Add(std::move(item), loadPriority);
}

void LoadQueues::CheckExecutors(std::int32_t frameCount) {
  // Inserting into a std::map keeps this loop's iterators valid, should a failed request's OnError
  // queue work of a new type.
  for (auto& [type, q] : m_Queues) q->Check(frameCount);
}

LoadQueue* LoadQueues::Find(std::int32_t queueType) const {
  auto it = m_Queues.find(queueType);
  return it == m_Queues.end() ? nullptr : it->second.get();
}

LoadQueues& LoadCommon::queues() {
  return Runtime::Current().State<LoadQueues>();
}

void LoadCommon::Start(kiln::Component* loadAttachBehaviour) {
  auto& q = queues();
  if (loadAttachBehaviour && q.host() == loadAttachBehaviour) return;
  // A null component leaves any earlier binding in place, but still logs and asks the application
  // to quit.
  if (!q.Bind(loadAttachBehaviour)) {
    env::Log().Error("loadAttachBehaviour == null");
    if (auto* e = env::Engine()) e->application().Quit();
  }
}

// Caps how many requests of a type are in progress together: of 20 bundle requests, 16 can be
// taken and 4 wait for a free executor.
std::int32_t LoadCommon::QueueCoroutineCount(std::int32_t queueType) {
  switch (queueType) {
    case QUEUE_SCENE:
      return 1;
    case QUEUE_ASSET:
    case QUEUE_BUNDLE:
    case QUEUE_DEP:
      return 16;
    case QUEUE_OUT:
      return 6;
    default:
      return 2;
  }
}

void LoadCommon::QueueAddItem(std::int32_t queueType, std::shared_ptr<AssetRequest> item,
                              std::int32_t loadPriority) {
  auto& q = queues();
  // The registry component hosts the executors; it binds itself when it is created.
  if (!q.host()) Assets::Instance();
  q.Add(queueType, std::move(item), loadPriority);
}

void LoadCommon::CheckExecutors() {
  queues().CheckExecutors(env::FrameCount());
}

LoadQueue* LoadCommon::Queue(std::int32_t queueType) {
  return queues().Find(queueType);
}

}  // namespace hearth::resfw
