/*
 * Runs asynchronous requests through per-type queues whose executors are routines on a host
 * component. QueueAddItem makes and starts a queue on its first item, and the executors then pull
 * from its lists through Take. Each executor writes the frame number into FrameCount as it steps.
 * CheckExecutors compares these numbers with the current frame and restarts executors that fell
 * behind.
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
  Stop();
}

void LoadExecutor::Stop() {
  if (!m_Coroutine) return;
  // The host is held weakly; once it is gone, only the handle is left to clear.
  if (kiln::Component* host = queue_.host()) host->StopRoutine(m_Coroutine);
  m_Coroutine = {};
}

// Stopping first keeps an executor from having two routines at once. Without a host it stays idle.
void LoadExecutor::Start(std::int32_t framCount) {
  Stop();
  FrameCount = framCount;
  LoadingAsset.clear();
  current_.reset();
  if (kiln::Component* host = queue_.host()) m_Coroutine = host->StartRoutine(Run());
}

std::shared_ptr<AssetRequest> LoadExecutor::Take() {
  auto& list =
      !queue_.m_PriorityLoadList.empty() ? queue_.m_PriorityLoadList : queue_.m_WaitLoadList;
  if (list.empty()) return nullptr;
  auto item = std::move(list.front());
  list.pop_front();
  return item;
}

kiln::Routine LoadExecutor::Run() {
  while (true) {
    auto item = Take();
    if (!item) {
      FrameCount = env::FrameCount();
      co_await kiln::NextFrame{};
      continue;
    }
    // Shared with the executor so that Check can still reach the request after the routine has
    // stopped.
    current_ = item;
    LoadingAsset = item->name;
    item->Load();
    co_await kiln::NextFrame{};
    while (true) {
      bool again = item->Update();
      // Written after Update, so a routine that never returns from Update leaves an old number
      // behind for Check to find.
      FrameCount = env::FrameCount();
      co_await kiln::NextFrame{};
      if (!again) break;
    }
    LoadingAsset.clear();
    current_.reset();
  }
}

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
    // One frame of lag is allowed because the frame that takes a request and calls Load records
    // nothing. At frame 10, an executor that recorded 9 passes and one that recorded 8 is
    // restarted.
    if (e.FrameCount >= frameCount - 1) continue;
    env::Log().Error("LoadExecutor is break!, index:" + std::to_string(i) + ", LoadingAsset:" +
                     (e.LoadingAsset.empty() ? std::string("NULL") : e.LoadingAsset) +
                     ", FrameCount:" + std::to_string(e.FrameCount) + ", now FrameCount:" +
                     std::to_string(frameCount) + " name:" + std::to_string(m_queueType));
    // Copied before the restart, because Start resets current_.
    auto stranded = e.current();
    e.Start(frameCount);
    // Nobody steps it again; fail it so its holders hear about it.
    if (stranded && !stranded->isDone())
      stranded->OnError("LoadExecutor restarted while loading " + stranded->name);
  }
}

LoadCommonState& LoadCommon::state() {
  return Runtime::Current().State<LoadCommonState>();
}

void LoadCommon::Start(kiln::Component* loadAttachBehaviour) {
  auto& s = state();
  // Binding the current host again changes nothing. A different host is used by queues made from
  // then on; existing queues keep the one they were built with.
  if (loadAttachBehaviour && s.m_loadAttachBehaviour.get() == loadAttachBehaviour) return;
  if (!loadAttachBehaviour) {
    env::Log().Error("loadAttachBehaviour == null");
    if (auto* e = env::Engine()) e->application().Quit();
    return;
  }
  s.m_loadAttachBehaviour = loadAttachBehaviour;
}

// The result caps how many requests of one type are in progress together: scenes go strictly one
// by one, while up to 16 asset requests can overlap.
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
  auto& s = state();
  // The registry component hosts the executors; it binds itself when it is created.
  if (!s.m_loadAttachBehaviour) Assets::Instance();
  auto it = s.m_Queues.find(queueType);
  if (it == s.m_Queues.end()) {
    // Held by pointer because the executors keep a reference to their queue, so it must not move.
    // Starting it while empty is fine: idle executors look at the lists again every frame.
    auto q = std::make_unique<LoadQueue>(queueType, s.m_loadAttachBehaviour.get(),
                                         QueueCoroutineCount(queueType));
    q->Start();
    it = s.m_Queues.emplace(queueType, std::move(q)).first;
  }
  it->second->Add(std::move(item), loadPriority);
}

void LoadCommon::CheckExecutors() {
  const int frame = env::FrameCount();
  for (auto& [type, q] : state().m_Queues) q->Check(frame);
}

LoadQueue* LoadCommon::Queue(std::int32_t queueType) {
  auto& q = state().m_Queues;
  auto it = q.find(queueType);
  return it == q.end() ? nullptr : it->second.get();
}

}  // namespace hearth::resfw
